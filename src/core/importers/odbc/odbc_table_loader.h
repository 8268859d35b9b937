#pragma once

#include "importers/import_progress.h"
#include "importers/importer_registry.h"
#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_import_config.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kto {

class DuckDbManager;

struct OdbcImportedTable {
    QString tableName;
    qint64 rowCount = 0;
    // The typed columns whose source values were not blank and still became empty, in column order.
    QList<ImportUnreadColumn> unreadColumns = {};
    bool operator==(const OdbcImportedTable &) const = default;
};

// The tables an ODBC import wrote, in import order.
struct OdbcImportResult {
    QList<OdbcImportedTable> tables;
    qint64 rowCount() const;
    QString tableName() const; // the first table's, "" for none
    qint64 unreadValues() const;
    static OdbcImportResult single(const QString &tableName, qint64 rowCount) { return {{{tableName, rowCount}}}; }
};

struct OdbcLoadOptions {
    QHash<QString, QString> columnTypes; // lower-cased column name to DuckDB type; others are VARCHAR
    qint64 maxRows = 0;                  // 0: every row
    bool replaceExisting = true;         // false: an existing table of the name is refused, not replaced
    bool writeCommandLog = true;
    QString createdSource = QStringLiteral("odbc_import");
    std::optional<QString> flowId;
    // Called from the loading thread after each block with the rows read so far.
    std::function<void(qint64)> onProgress;
    // Polled between blocks, as is the project's own cancel.
    const std::atomic<bool> *cancelled = nullptr;
    int blockRows = 0; // 0: sized by the client
    // Told which step of the load runs: reading the rows (kOdbcReadingStep) to 90 %, then counting the values the
    // typed columns left empty (kOdbcCountingStep). How far the reading is, only the caller knows.
    std::shared_ptr<ImportProgress> progress;
};

inline constexpr const char *kOdbcReadingStep = "Reading the table";
inline constexpr const char *kOdbcCountingStep = "Counting the values left empty";

// Copies one query's result into main.<tableName>: the rows are fetched block by block on a thread of
// their own and go through the engine's appender, converted to their column types on the way in, all in
// one transaction with the table's creation record (IMPORT ODBC built from `config`). A failure or a
// cancel leaves the project as it was (no half table, no metadata). On success the command log is
// written when asked. A value a typed column cannot read becomes empty and is counted in the result.
// Throws std::runtime_error (DuckDbException for a cancel).
OdbcImportResult importOdbcQueryToDuckDb(DuckDbManager &manager, OdbcConnection &connection, const QString &sql,
                                         const QString &tableName, const OdbcImportConfig &config,
                                         const OdbcLoadOptions &options = {});

// The project expression that turns a staged column into its DuckDB type, as an import converts cells:
// numbers in text lose their "," separators, an integer column cuts toward zero, booleans read
// 1/true/yes and 0/false/no, dates and times that do not convert become NULL.
QString odbcStagedColumnSql(const QString &stagedColumn, OdbcValueKind kind, const QString &duckType);

// At most `limit` rows of a query (one trailing ";" removed).
OdbcResult previewOdbcQuery(OdbcConnection &connection, int limit, const QString &sql);
// Table names of a catalog-tables result: the TABLE_NAME column, else the third, else the first.
QStringList parseCatalogTableNames(const OdbcResult &result);

} // namespace kto
