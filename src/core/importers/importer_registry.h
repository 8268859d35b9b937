#pragma once

#include "importers/flow_import_runner.h"
#include "importers/import_column_model.h"
#include "importers/import_progress.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kto {

class DuckDbManager;

// One import to carry out: a project table loaded from a source.
struct ImportRequest {
    QString kind;              // the Import Data kind: "CSV", "PARQUET", "EXCEL", "REST_API", "JSON", ...
    QString tableName;         // the project table to create or replace
    QString configuration;     // the source as the kind stores it ("CSV|...", "PARQUET|...", a JSON text)
    ImportColumnModel columns; // empty: the importer reads every column with the engine's own types
    QString source = QStringLiteral("Import Data"); // the command log's source
    std::optional<QString> flowId = std::nullopt;
    // The saved script whose run made the table; kept in its metadata for the source "SQL Script".
    std::optional<QString> scriptId = std::nullopt;
    // False where the caller logs the command itself (the script interpreter).
    bool writeCommandLog = true;
    // Resolves `{{...}}` placeholders in one value; none leaves values as they are.
    std::function<QString(const QString &)> resolveValue = {};
    // Polled before the load starts; the load itself is stopped through DuckDbManager::cancelActiveOperation.
    std::function<bool()> shouldStop = {};
    // Where an importer of several steps says which one runs, for a page that shows it; none: it is not shown.
    std::shared_ptr<ImportProgress> progress = {};
};

// A typed column whose values were not blank in the source and still became empty, because their text did
// not read as the column's type.
struct ImportUnreadColumn {
    QString column;   // as the table names it
    QString typeWord; // "Numeric", "Date" or "Datetime"; an ODBC import names the type the column was given
    qint64 count = 0;
    bool operator==(const ImportUnreadColumn &) const = default;
};

struct ImportOutcome {
    QString tableName;
    qint64 rowCount = 0;
    // Values that were not blank in the source and still became empty: the total, and by column where the
    // importer tells them apart (in column order; only those that lost values).
    qint64 unreadValues = 0;
    QList<ImportUnreadColumn> unreadColumns;
    QString note; // what else the import made empty that the source held no value for, in a sentence
};

// "3 values of column amount (Numeric)" and the others, joined by "; "; empty when nothing was lost.
QString importUnreadColumnsText(const QList<ImportUnreadColumn> &columns);
qint64 importUnreadTotal(const QList<ImportUnreadColumn> &columns);
// "1 time of day in a Date column was dropped (D2)", "7 times of day in Date columns were dropped (first: D2)":
// `first` names the cell or column of the first; empty when `count` is 0.
QString importTimesDroppedText(qint64 count, const QString &first);
// "3 values did not read as their column's type and were left empty", with the columns where the outcome
// names them ("3 values of column amount (Numeric) did not read as their type ..."); empty when none was.
QString importUnreadValuesText(const ImportOutcome &outcome);

// Loads one kind of source into the project. An import either creates its table whole, with its command
// log and table metadata rows, or leaves the project as it was: a failed or cancelled load leaves no
// half-made table and no metadata row. Failures are std::exceptions with the user's message.
class Importer {
public:
    virtual ~Importer() = default;
    virtual QString kind() const = 0;
    virtual ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) = 0;
};

// The one table of importers by kind that every run path is handed: canvas runs, DO FLOW, batch runs and
// View Tables. A kind without an importer fails with a message that names it.
class ImporterRegistry : public FlowImportRunner {
public:
    // Adds or replaces the importer of its kind.
    void add(std::shared_ptr<Importer> importer);
    Importer *find(const QString &kind) const;
    // Throws std::runtime_error "The <label> import is not available in this build."
    Importer &require(const QString &kind) const;
    QStringList kinds() const;

    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) const;
    // An application-side import of a flow's Import Data task, into the task's output table.
    qint64 runImport(DuckDbManager &manager, const RaruzazizTask &task, const QString &kind,
                     const QString &configurationJson, const std::optional<QString> &flowId,
                     const QString &source) override;

    // The label a message names a kind by ("REST API", "print report", "Parquet").
    static QString labelOf(const QString &kind);
    static QString unavailableMessage(const QString &kind);

    // The process-wide registry with this build's importers (delimited text, Parquet, JSON, REST API, ODBC).
    static ImporterRegistry &standard();

private:
    QHash<QString, std::shared_ptr<Importer>> importers_;
};

} // namespace kto
