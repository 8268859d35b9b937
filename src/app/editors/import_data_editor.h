#pragma once

#include "editors/import_data_editor_model.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kto {

class DuckDbManager;
class TaskEditorSession;

// What the Import Data editor hands a source's import wizard in its flow-task mode, and what it gets
// back on the wizard's Save (nothing when the user leaves it).
struct ImportWizardRequest {
    ImportSourceKind kind = ImportSourceKind::csv;
    DuckDbManager *manager = nullptr; // the project's; the process-wide one when none
    AppMode mode = AppMode::Quindle;
    QString projectDatabasePath;
    QString path;
    QString delimiter;
    int ignoreRows = 0;
    QString tableName;
    FieldList fields;
    std::optional<QString> json;
};
struct ImportWizardResult {
    QString path;
    QString delimiter = QStringLiteral(",");
    int ignoreRows = 0;
    QString tableName;
    FieldList fields;
    QString json;
    QStringList columnNames; // the print report reader's table columns
};
using ImportWizardLauncher =
    std::function<std::optional<ImportWizardResult>(QWidget *parent, const ImportWizardRequest &)>;

// The wizards plug in here (all but Print Report are built in); a kind without one answers
// Settings with a notice that says so.
void registerImportWizard(ImportSourceKind kind, const ImportWizardLauncher &launcher);

// The source kind of an Import Data task, its wizard and, for delimited files, the guessed fields.
class ImportDataEditor : public QWidget {
    Q_OBJECT
public:
    ImportDataEditor(ImportDataEditorModel model, ImportWizardRequest context, QWidget *parent = nullptr);

    const ImportDataEditorModel &model() const { return model_; }
    bool isGuessing() const { return guessing_; }
    // The guess a CSV task without fields makes once when the dialog opens.
    void startFieldGuessIfWanted();
    void setKind(ImportSourceKind kind);

signals:
    void canSaveChanged(bool canSave);
    // A kind whose wizard has not landed.
    void wizardUnavailable(const QString &text);
    // The print report reader finished: the task takes its definition now, before the editor's Save.
    void printReportApplied(const ImportWizardResult &result);

private:
    void openSettings();
    void refresh();

    ImportDataEditorModel model_;
    ImportWizardRequest context_;
    bool guessing_ = false;
    QComboBox *kind_;
    QLabel *info_;
    QLabel *tableName_;
    QLabel *error_;
    QVBoxLayout *fieldsArea_;
};

void showImportDataEditor(TaskEditorSession &session);

} // namespace kto
