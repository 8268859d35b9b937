#pragma once

#include "project/result_row.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace kto {

class DuckDbManager;

// Writes kto_meta.command_log rows for the open project. Writing the log never makes the logged work
// fail: every failure is printed as a warning, except logBefore on a closed project.
class SqlLogger {
public:
    explicit SqlLogger(DuckDbManager &manager) : manager_(manager) {}

    // Reserves a "pending" entry; returns its id, or -1 when it could not be written.
    qint64 logBefore(const QString &source, const QString &commandText, const std::optional<QString> &flowId = {},
                     const std::optional<QString> &stepId = {});
    void logAfter(qint64 logId, const QString &status, const std::optional<QString> &resultSummary,
                  std::optional<qint64> rowsAffected, qint64 durationMs,
                  const std::optional<QString> &errorMessage = {}, const std::optional<QString> &resultHash = {});
    // An entry that is finished when it is written (a comment block): the row logBefore and a
    // successful logAfter with no summary would leave, in one insert. Returns its id, or -1.
    qint64 logFinished(const QString &source, const QString &commandText, const std::optional<QString> &flowId,
                       const std::optional<QString> &stepId, qint64 rowsAffected, qint64 durationMs);
    // A finished comment block that a statement follows at once: written in the same insert as the
    // next entry of this logger, whichever it is. The caller calls flushDeferred when it turns out
    // that nothing follows (the run ended, the statement was refused before it was logged).
    void logFinishedWithNextEntry(const QString &source, const QString &commandText,
                                  const std::optional<QString> &flowId, const std::optional<QString> &stepId);
    void flushDeferred();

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
    void logRestApiImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                          const QString &source);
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

private:
    struct NewEntry {
        QDateTime at;
        std::optional<QString> flowId;
        std::optional<QString> stepId;
        QString commandText;
        QString source;
        QString status;
        std::optional<qint64> rowsAffected;
        std::optional<qint64> durationMs;
    };
    static NewEntry finishedEntry(const QString &source, const QString &commandText,
                                  const std::optional<QString> &flowId, const std::optional<QString> &stepId,
                                  qint64 rowsAffected, qint64 durationMs);
    qint64 insertEntries(const QList<NewEntry> &entries);
    QList<NewEntry> takeDeferred();

    struct ImportEntry {
        QString kind; // for the warning
        QString commandText;
        QString source;
        QString status = QStringLiteral("success");
        std::optional<qint64> rowsAffected;
        QString summary;
        std::optional<QString> errorMessage;
    };
    // One insert; with attempts > 1 the id is microseconds plus the attempt, else milliseconds.
    bool writeImportEntry(const ImportEntry &entry, int attempts, bool microsecondIds);
    void logTableImport(const QString &kind, const QString &commandText, const QString &tableName, qint64 rowCount,
                        const QString &source, const QString &from);

    DuckDbManager &manager_;
    std::mutex deferredMutex_;
    QList<NewEntry> deferred_;
};

} // namespace kto
