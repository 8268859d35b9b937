#pragma once

#include "project/command_log_writer.h"
#include "project/result_row.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace kto {

class CommandLogJournal;
class Connection;
class DuckDbManager;

// Writes kto_meta.command_log rows for the open project. Writing the log never makes the logged work
// fail by itself: every failure is printed as a warning, except logBefore on a closed project. A failure to
// write or read the project file is noted too (see takeWriteFailure), for the caller to fail the run.
// Given a lane of its own (a second connection to the project), the entries of statements go in on a
// writer thread and the statements never wait for them; a reader of the log calls flush() first
// (the manager does so for every statement that names the log).
class SqlLogger {
public:
    // Every entry written before the call returns.
    explicit SqlLogger(DuckDbManager &manager);
    // The writer keeps out of the database on its own while the manager is in a run (see RunScope);
    // what it has not yet written waits in the journal at `journalPath` too (see CommandLogJournal).
    SqlLogger(DuckDbManager &manager, CommandLogWriter::Execute ownLane, CommandLogWriter::Append ownAppend,
              const QString &journalPath);
    ~SqlLogger();

    // Reserves a "pending" entry; returns its id, or -1 when it could not be written.
    qint64 logBefore(const QString &source, const QString &commandText, const std::optional<QString> &flowId = {},
                     const std::optional<QString> &stepId = {});
    // logBefore, giving back the row as handed over, for a statement that may have to write a finished
    // copy of it (see CommandLogWriter::Claim::endWritten).
    CommandLogRow logPending(const QString &source, const QString &commandText, const std::optional<QString> &flowId,
                             const std::optional<QString> &stepId);
    // `sideWrites` (the statement's table metadata) go in with the end, in the same transaction; with
    // no entry (-1) they are written alone.
    void logAfter(qint64 logId, const QString &status, const std::optional<QString> &resultSummary,
                  std::optional<qint64> rowsAffected, qint64 durationMs,
                  const std::optional<QString> &errorMessage = {}, const std::optional<QString> &resultHash = {},
                  LoggedSideWrites sideWrites = {});
    // An entry that is finished when it is written (a comment block): the row logBefore and a
    // successful logAfter with no summary would leave, in one insert. Returns its id.
    qint64 logFinished(const QString &source, const QString &commandText, const std::optional<QString> &flowId,
                       const std::optional<QString> &stepId, qint64 rowsAffected, qint64 durationMs);
    // The end logAfter writes, redacted, for a caller that writes it in its own transaction.
    static CommandLogEnd endOf(qint64 logId, const QString &status, const std::optional<QString> &resultSummary,
                               std::optional<qint64> rowsAffected, qint64 durationMs,
                               const std::optional<QString> &errorMessage = {},
                               const std::optional<QString> &resultHash = {});
    // The entries not yet written, for a statement's transaction on the main connection: its log row
    // then commits with the statement (see CommandLogWriter::Claim).
    CommandLogWriter::Claim claimUnwritten();
    // Returns when every entry handed over so far is in the log.
    void flush();
    // Whether an entry handed over has waited for longer than `wait`.
    bool waitedLongerThan(std::chrono::milliseconds wait) const;
    // Finished entries not yet in the log, as their rows will read.
    std::vector<CommandLogRow> finishedEntriesWaiting() const;
    // For a statement about to run on the main connection: one that names the log (or the table
    // metadata written alongside) waits for the entries in flight; one that needs the file without other transactions
    // (CHECKPOINT, VACUUM) also keeps the writer out until the returned lock is released. Empty for any other
    // statement.
    std::unique_lock<std::mutex> settleFor(const QString &sql);
    // Whether the text names the log or the table metadata written alongside it.
    static bool namesLog(const QString &sql);
    // Flushes and ends the writer thread (the project closes) and removes the journal, unless the database
    // lacks some of it; later entries are written at once.
    void stop();
    // Takes room for the journal up front, for a session that can write the project (see CommandLogJournal).
    void reserveJournal();

    // Notes a warning of a write of the log or the metadata that failed because the project file could not be
    // written or read (a full disk, a damaged file); other warnings are not noted.
    void noteWriteFailure(const QString &warning);
    // The first failure noted since the last call, cleared by it: the logged work then has no sound record, and
    // whoever runs it fails the run rather than report it done.
    std::optional<QString> takeWriteFailure();

    static std::optional<QString> generateResultSummary(const std::optional<ResultRows> &rows,
                                                        std::optional<qint64> rowsAffected);
    // SHA-256 of the rows as compact JSON with keys sorted; none for no rows or values without a JSON form.
    static std::optional<QString> hashResults(const std::optional<ResultRows> &rows);

    // Finished entries of imports the application carries out itself. The importers pass the command
    // text that would repeat the import.
    void logAclTableImport(const QString &aclProjectPath, const QString &targetTable, qint64 rowCount,
                           const QString &source, const QString &sourceTable);
    void logKtoTableImport(const QString &targetTable, qint64 rowCount, const QString &sourceTable,
                           const QString &sourceProjectPath, const QString &status,
                           const std::optional<QString> &errorMessage = {});
    void logGoogleSheetsImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                               const QString &source);
    void logRestApiImport(const QString &commandText, const QString &tableName, qint64 rowCount, const QString &source);
    void logJsonImport(const QString &commandText, const QString &tableName, qint64 rowCount, const QString &source);
    void logExcelImport(const QString &commandText, const QString &tableName, qint64 rowCount, const QString &source);
    void logOdbcImport(const QString &commandText, const QString &tableName, const QString &connectionLabel,
                       qint64 rowCount);
    void logPrintReportImport(const QString &commandText, qint64 rowCount, const QString &source,
                              const QString &targetTable);
    void logRestApiHttpDebug(const QString &dumpText);

    // The connection part of an ODBC summary: "DSN name" or the driver, then " · " and the database.
    static QString odbcConnectionLabel(const QString &connectionMode, const QString &dataSourceName,
                                       const QString &driverName, const QString &databaseName,
                                       const QString &databaseFilePath);
    // "IMPORT ACL INTO ..." / "IMPORT KTO INTO ..." with its header line.
    static QString aclImportCommand(const QString &targetTable, const QString &projectPath, const QString &sourceTable);
    static QString ktoImportCommand(const QString &targetTable, const QString &projectPath, const QString &sourceTable);

    // The finished entry of an import the application carries out itself.
    struct ImportEntry {
        QString kind; // for the warning
        QString commandText;
        QString source;
        QString status = QStringLiteral("success");
        std::optional<qint64> rowsAffected;
        QString summary;
        std::optional<QString> errorMessage;
    };
    static ImportEntry jsonImportEntry(const QString &commandText, const QString &tableName, qint64 rowCount,
                                       const QString &source);
    static ImportEntry excelImportEntry(const QString &commandText, const QString &tableName, qint64 rowCount,
                                        const QString &source);
    static ImportEntry restApiImportEntry(const QString &commandText, const QString &tableName, qint64 rowCount,
                                          const QString &source);
    static ImportEntry odbcImportEntry(const QString &commandText, const QString &tableName,
                                       const QString &connectionLabel, qint64 rowCount);
    // Writes the entry on the load's own connection, inside its transaction, so the table and its log row
    // commit together instead of the row costing a commit of its own after the load. False, writing
    // nothing, when the log cannot take it there (no log table, or its id taken): neither fails the
    // statement, so the load's transaction stays usable and the caller logs the entry after the load.
    bool writeImportEntryInLoad(Connection &connection, const ImportEntry &entry);

private:
    void requireOpen() const;
    void warn(const QString &line);
    std::unique_ptr<CommandLogWriter> synchronousWriter();

    // One insert; with attempts > 1 the id is microseconds plus the attempt, else milliseconds.
    bool writeImportEntry(const ImportEntry &entry, int attempts, bool microsecondIds);
    static ImportEntry tableImportEntry(const QString &kind, const QString &commandText, const QString &tableName,
                                        qint64 rowCount, const QString &source, const QString &from);
    void logTableImport(const QString &kind, const QString &commandText, const QString &tableName, qint64 rowCount,
                        const QString &source, const QString &from);

    DuckDbManager &manager_;
    std::mutex writeFailureMutex_;
    std::optional<QString> writeFailure_;
    std::shared_ptr<CommandLogJournal> journal_;
    std::unique_ptr<CommandLogWriter> writer_;
};

} // namespace kto
