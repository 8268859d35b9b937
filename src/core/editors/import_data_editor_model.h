#pragma once

#include "editors/task_edit_apply.h"
#include "model/settings/app_mode.h"
#include "model/task/raruzaziz_task.h"

#include <optional>

namespace kto {

// The sources an Import Data task reads from, by the names the editor shows.
enum class ImportSourceKind { excel, csv, printReport, parquet, json, googleSheets, restApi };
QString importSourceKindName(ImportSourceKind kind);
// Excel, CSV and Print Report always; Parquet, JSON, Google Sheets and REST API in the Korvel mode too.
QList<ImportSourceKind> offeredImportSourceKinds(AppMode mode);

// The configuration text as the editor holds it.
struct ImportDataInputState {
    ImportSourceKind kind = ImportSourceKind::csv;
    QString path;
    QString delimiter = QStringLiteral(","); // a tab is the tab character
    int ignoreRows = 0;
    bool operator==(const ImportDataInputState &) const = default;
};
// Keywords with their letter case, then "CSV|", then "PARQUET|" with a path, else a bare CSV path.
ImportDataInputState parseImportDataInputState(const QString &text);
QString encodeImportDataInputState(const ImportDataInputState &state);

// Where the run reads a source path: a relative one from `projectFolder` when one is given.
QString importSourcePath(const QString &path, const QString &projectFolder);

// The fields guessed from a delimited file's header and first 99 data lines; an error text instead
// when the file cannot be used. A relative path means `projectFolder` when one is given, as the run reads it.
struct CsvFieldGuess {
    FieldList fields;
    QString error;
};
CsvFieldGuess guessCsvFields(const QString &path, const QString &delimiter, int ignoreRows,
                             const QString &projectFolder = {});

// Names that only stand for "no name chosen": empty, "imported_csv", "Task" and digits, or the title
// made a table name.
bool isCsvPlaceholderTableName(const QString &name, const QString &title);

// What the editor is given from the task.
struct ImportDataEditorInputs {
    QString title;
    QString inputData;
    FieldList outputFields;
    QString outputTableName;
    std::optional<QString> printReportJson;
    std::optional<QString> excelImportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> jsonImportJson;
    std::optional<QString> googleSheetsImportJson;
    AppMode mode = AppMode::Quindle;
    // The open project's folder, from which the run reads a relative path; empty without a project.
    QString projectFolder;
    // Why the first run refuses what the task reads (a task as the AI assistant proposed it, reading
    // outside the project): the editor then reads nothing of its source.
    QStringList readRefusals;
};

// The Import Data editor without its widgets: the source kind and each kind's settings, the field
// guess of delimited files, what Save may hand over and the lines the dialog shows.
class ImportDataEditorModel {
public:
    explicit ImportDataEditorModel(const ImportDataEditorInputs &inputs);

    // A CSV task with a path and no fields guesses them once when the dialog opens.
    bool wantsFieldGuessAtStart() const { return guessAtStart_; }
    void runFieldGuess();
    // A guess made elsewhere (off the UI thread) on this model's input.
    void applyFieldGuess(const CsvFieldGuess &guess);
    const QString &projectFolder() const { return projectFolder_; }

    void setTitle(const QString &title) { title_ = title; }
    const QString &title() const { return title_; }
    ImportSourceKind kind() const { return input_.kind; }
    // Clears the settings of every other kind (the delimiter and skipped lines stay).
    void setKind(ImportSourceKind kind);
    const ImportDataInputState &input() const { return input_; }
    const FieldList &fields() const; // of the current kind
    // The field guess's failure; it stays until the dialog closes. While the source is withheld, why.
    QString errorText() const;
    // The task's source is one its first run refuses: no field guess, and its wizard is opened without it
    // until a wizard hands back a source of the user's choice.
    bool withholdsSource() const { return !readRefusals_.isEmpty(); }
    // The current kind's table name and wizard configuration, as its wizard is to be given them.
    QString currentTableName() const;
    std::optional<QString> currentJson() const;
    QString infoLine() const;
    // "Table name: <name> (set in Settings)" for CSV and Parquet with a name; empty otherwise.
    QString tableNameLine() const;

    // What a wizard in its flow-task mode hands back.
    void setDelimitedResult(const QString &path, const QString &delimiter, int ignoreRows, const QString &tableName,
                            const FieldList &fields);
    void setWizardResult(ImportSourceKind kind, const QString &json, const QString &tableName, const FieldList &fields);

    // A non-blank title and a configured source.
    bool canSave() const;
    TaskEditResult saveResult() const;

private:
    struct WizardState {
        std::optional<QString> json;
        FieldList fields;
        QString tableName;
    };
    WizardState *wizard(ImportSourceKind kind);
    const WizardState *wizard(ImportSourceKind kind) const;

    QString title_;
    ImportDataInputState input_;
    FieldList delimitedFields_;
    QString csvTableName_;
    QString parquetTableName_;
    QString error_;
    QStringList readRefusals_;
    QString projectFolder_;
    WizardState excel_, restApi_, json_, googleSheets_, printReport_;
    bool guessAtStart_ = false;
};

} // namespace kto
