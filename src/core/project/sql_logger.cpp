#include "project/sql_logger.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "project/command_log_journal.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"
#include "platform/credential_redaction.h"
#include "text/json.h"
#include "text/readable_message.h"
#include "text/sql_text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace kto {

namespace {

// Nothing is written to the log before the redactor has masked the credentials in it.
std::optional<QString> redacted(const std::optional<QString> &text) {
    return text ? std::optional(redactSecrets(*text)) : std::nullopt;
}

std::optional<QString> loggedError(const std::optional<QString> &text) {
    return text ? std::optional(readableMessage(redactSecrets(*text))) : std::nullopt;
}

QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }
QVariant nullable(std::optional<qint64> value) { return value ? QVariant(*value) : QVariant(); }

Json jsonValue(const QVariant &value) {
    if (value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int: return value.toLongLong();
    case QMetaType::ULongLong: return value.toULongLong();
    case QMetaType::Double: return value.toDouble();
    case QMetaType::QString: return toStd(value.toString());
    default: throw std::invalid_argument(std::string("value of type ") + value.typeName() + " has no JSON form");
    }
}

QString importCommand(const QString &kind, const QString &targetTable, const QString &projectPath,
                      const QString &sourceTable) {
    QString path = projectPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("-- Import Data (%1) - app-interpreted command\nIMPORT %2 INTO %3 FROM PROJECT %4 SOURCE %5;")
        .arg(kind == QLatin1String("ACL") ? QStringLiteral("ACL") : QStringLiteral("Korvel"), kind,
             sqlQuoteIdentifier(targetTable), duckDbSqlStringLiteral(path), sqlQuoteIdentifier(sourceTable));
}

QString inQuotes(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The metadata of the statements in one batch of the log writer, a run's dozen tables in a few statements.
void applyMetadataWrites(const CommandLogWriter::Statements &writes, const CommandLogWriter::Execute &execute) {
    TableMetadataRegistry::applyWrites(TableMetadataRegistry::combinedWrites(writes), execute);
}

} // namespace

SqlLogger::SqlLogger(DuckDbManager &manager) : manager_(manager), writer_(synchronousWriter()) {}

SqlLogger::SqlLogger(DuckDbManager &manager, CommandLogWriter::Execute ownLane, CommandLogWriter::Append ownAppend,
                     const QString &journalPath)
    : manager_(manager), journal_(std::make_shared<CommandLogJournal>(journalPath)),
      writer_(std::make_unique<CommandLogWriter>(
          std::move(ownLane), [this](const QString &line) { warn(line); }, true, [&manager] { return manager.inRun(); },
          applyMetadataWrites, std::move(ownAppend), journal_)) {}

SqlLogger::~SqlLogger() = default;

std::unique_ptr<CommandLogWriter> SqlLogger::synchronousWriter() {
    return std::make_unique<CommandLogWriter>(
        [this](const QString &sql, const QVariantList &params) { return qint64(manager_.execute(sql, params)); },
        [this](const QString &line) { warn(line); }, false);
}

void SqlLogger::warn(const QString &line) {
    printProjectLine(line);
    noteWriteFailure(line);
}

void SqlLogger::noteWriteFailure(const QString &warning) {
    // The engine's words for a file it cannot write or read back.
    static const QStringList fileFailures = {QStringLiteral("IO Error"), QStringLiteral("Could not write file"),
                                             QStringLiteral("Could not read"), QStringLiteral("No space left"),
                                             QStringLiteral("File too large")};
    if (std::none_of(fileFailures.begin(), fileFailures.end(),
                     [&](const QString &words) { return warning.contains(words, Qt::CaseInsensitive); }))
        return;
    std::lock_guard lock(writeFailureMutex_);
    if (!writeFailure_)
        writeFailure_ = warning;
}

std::optional<QString> SqlLogger::takeWriteFailure() {
    std::lock_guard lock(writeFailureMutex_);
    return std::exchange(writeFailure_, std::nullopt);
}

void SqlLogger::requireOpen() const {
    if (!manager_.isOpen())
        throw DuckDbException(QStringLiteral("Database must be open to log commands"));
}

qint64 SqlLogger::logBefore(const QString &source, const QString &commandText, const std::optional<QString> &flowId,
                            const std::optional<QString> &stepId) {
    return logPending(source, commandText, flowId, stepId).logId;
}

CommandLogRow SqlLogger::logPending(const QString &source, const QString &commandText,
                                    const std::optional<QString> &flowId, const std::optional<QString> &stepId) {
    requireOpen();
    CommandLogRow row{.logId = writer_->nextId(),
                      .at = QDateTime::currentDateTimeUtc(),
                      .flowId = flowId,
                      .stepId = stepId,
                      .commandText = redactSecrets(commandText),
                      .source = source,
                      .status = QStringLiteral("pending")};
    writer_->write(row);
    return row;
}

qint64 SqlLogger::logFinished(const QString &source, const QString &commandText, const std::optional<QString> &flowId,
                              const std::optional<QString> &stepId, qint64 rowsAffected, qint64 durationMs) {
    requireOpen();
    // The status column is indexed, so the engine turns an update of it into a delete and an insert
    // in every index of the table: one insert of the finished row costs a third of the two phases.
    const qint64 logId = writer_->nextId();
    writer_->write({.logId = logId,
                    .at = QDateTime::currentDateTimeUtc(),
                    .flowId = flowId,
                    .stepId = stepId,
                    .commandText = redactSecrets(commandText),
                    .source = source,
                    .status = QStringLiteral("success"),
                    .rowsAffected = rowsAffected,
                    .durationMs = durationMs});
    return logId;
}

CommandLogWriter::Claim SqlLogger::claimUnwritten() { return writer_->claim(); }

void SqlLogger::flush() { writer_->flush(); }

bool SqlLogger::waitedLongerThan(std::chrono::milliseconds wait) const { return writer_->waitedLongerThan(wait); }

std::vector<CommandLogRow> SqlLogger::finishedEntriesWaiting() const { return writer_->finishedRowsWaiting(); }

std::unique_lock<std::mutex> SqlLogger::settleFor(const QString &sql) {
    static const QRegularExpression exclusive(QStringLiteral("\\b(CHECKPOINT|VACUUM)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (exclusive.match(sql).hasMatch())
        return writer_->pause();
    if (namesLog(sql))
        writer_->flush();
    return {};
}

bool SqlLogger::namesLog(const QString &sql) {
    return sql.contains(QLatin1String("command_log"), Qt::CaseInsensitive) ||
           sql.contains(QLatin1String("table_metadata"), Qt::CaseInsensitive);
}

void SqlLogger::stop() {
    writer_->stop();
    writer_ = synchronousWriter();
    if (journal_)
        journal_->remove(); // everything is in the file, or the journal is kept for the next open
}

void SqlLogger::reserveJournal() {
    if (journal_)
        journal_->reserve();
}

void SqlLogger::logAfter(qint64 logId, const QString &status, const std::optional<QString> &resultSummary,
                         std::optional<qint64> rowsAffected, qint64 durationMs,
                         const std::optional<QString> &errorMessage, const std::optional<QString> &resultHash,
                         LoggedSideWrites sideWrites) {
    if (!manager_.isOpen() || (logId < 0 && sideWrites.statements.isEmpty()))
        return;
    CommandLogEnd end = endOf(logId, status, resultSummary, rowsAffected, durationMs, errorMessage, resultHash);
    end.sideWrites = std::move(sideWrites);
    // The writer says on the debug log when the end is in the file.
    writer_->end(std::move(end));
}

CommandLogEnd SqlLogger::endOf(qint64 logId, const QString &status, const std::optional<QString> &resultSummary,
                               std::optional<qint64> rowsAffected, qint64 durationMs,
                               const std::optional<QString> &errorMessage, const std::optional<QString> &resultHash) {
    return {logId, status, redacted(resultSummary), rowsAffected, durationMs, loggedError(errorMessage), resultHash};
}

std::optional<QString> SqlLogger::generateResultSummary(const std::optional<ResultRows> &rows,
                                                        std::optional<qint64> rowsAffected) {
    if (rowsAffected && *rowsAffected > 0)
        return QStringLiteral("%1 rows affected").arg(*rowsAffected);
    if (!rows)
        return std::nullopt;
    return QStringLiteral("%1 rows returned").arg(rows->size());
}

std::optional<QString> SqlLogger::hashResults(const std::optional<ResultRows> &rows) {
    if (!rows || rows->isEmpty())
        return std::nullopt;
    try {
        Json list = Json::array();
        for (const ResultRow &row : *rows) {
            QStringList names = row.names();
            std::sort(names.begin(), names.end()); // QString orders by UTF-16 code units
            Json object = Json::object();
            for (const QString &name : names)
                object[toStd(name)] = jsonValue(row.value(name));
            list.push_back(std::move(object));
        }
        const QByteArray text = QByteArray::fromStdString(list.dump());
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("Warning: Failed to hash results: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

namespace {

// The insert of an import's finished row, with its values in order (the texts redacted).
QString importEntryInsert() {
    return QStringLiteral("INSERT INTO kto_meta.command_log (log_id, ts_utc, engine, command_text, source, status, "
                          "rows_affected, result_summary, error_message) VALUES (?, ?, 'duckdb', ?, ?, ?, ?, ?, ?)");
}

QVariantList importEntryValues(qint64 logId, const QDateTime &at, const SqlLogger::ImportEntry &entry) {
    return {logId,
            at,
            redactSecrets(entry.commandText),
            entry.source,
            entry.status,
            nullable(entry.rowsAffected),
            redactSecrets(entry.summary),
            nullable(loggedError(entry.errorMessage))};
}

} // namespace

bool SqlLogger::writeImportEntry(const ImportEntry &entry, int attempts, bool microsecondIds) {
    if (!manager_.isOpen())
        return false;
    flush(); // in order after the entries in flight
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 baseId = microsecondIds ? now.toMSecsSinceEpoch() * 1000 : now.toMSecsSinceEpoch();
    QString lastError;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            manager_.execute(importEntryInsert(), importEntryValues(baseId + attempt, now, entry));
            return true;
        } catch (const std::exception &error) {
            lastError = errorText(error);
        }
    }
    printProjectLine(QStringLiteral("Warning: Failed to log %1: %2").arg(entry.kind, lastError));
    return false;
}

QString SqlLogger::aclImportCommand(const QString &targetTable, const QString &projectPath,
                                    const QString &sourceTable) {
    return importCommand(QStringLiteral("ACL"), targetTable, projectPath, sourceTable);
}

QString SqlLogger::ktoImportCommand(const QString &targetTable, const QString &projectPath,
                                    const QString &sourceTable) {
    return importCommand(QStringLiteral("KTO"), targetTable, projectPath, sourceTable);
}

void SqlLogger::logAclTableImport(const QString &aclProjectPath, const QString &targetTable, qint64 rowCount,
                                  const QString &source, const QString &sourceTable) {
    const QString command = aclImportCommand(targetTable, aclProjectPath, sourceTable);
    const QString summary = QStringLiteral("Imported %1 rows into %2 from ACL table %3")
                                .arg(rowCount)
                                .arg(inQuotes(targetTable), inQuotes(sourceTable));
    if (!writeImportEntry({QStringLiteral("ACL table import"), command, source, QStringLiteral("success"), rowCount,
                           summary, std::nullopt},
                          1, false))
        return;
    try {
        TableMetadataRegistry::recordCreation(manager_, targetTable, source, command);
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("Warning: Failed to log ACL table import: ") + errorText(error));
    }
}

void SqlLogger::logKtoTableImport(const QString &targetTable, qint64 rowCount, const QString &sourceTable,
                                  const QString &sourceProjectPath, const QString &status,
                                  const std::optional<QString> &errorMessage) {
    const QString command = ktoImportCommand(targetTable, sourceProjectPath, sourceTable);
    const bool succeeded = status.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0;
    const QString summary = succeeded ? QStringLiteral("Imported %1 rows into %2 from Korvel table %3")
                                            .arg(rowCount)
                                            .arg(inQuotes(targetTable), inQuotes(sourceTable))
                                      : QStringLiteral("Korvel table import failed");
    const QString source = QStringLiteral("import_from_kto_project");
    if (!writeImportEntry(
            {QStringLiteral("KTO table import"), command, source, status, rowCount, summary, errorMessage}, 5, true) ||
        !succeeded)
        return;
    try {
        TableMetadataRegistry::recordCreation(manager_, targetTable, source, command);
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("Warning: Failed to log KTO table import: ") + errorText(error));
    }
}

SqlLogger::ImportEntry SqlLogger::tableImportEntry(const QString &kind, const QString &commandText,
                                                   const QString &tableName, qint64 rowCount, const QString &source,
                                                   const QString &from) {
    return {
        kind,        commandText,
        source,      QStringLiteral("success"),
        rowCount,    QStringLiteral("Imported %1 rows into table %2%3").arg(rowCount).arg(inQuotes(tableName), from),
        std::nullopt};
}

void SqlLogger::logTableImport(const QString &kind, const QString &commandText, const QString &tableName,
                               qint64 rowCount, const QString &source, const QString &from) {
    writeImportEntry(tableImportEntry(kind, commandText, tableName, rowCount, source, from), 1, false);
}

SqlLogger::ImportEntry SqlLogger::jsonImportEntry(const QString &commandText, const QString &tableName, qint64 rowCount,
                                                  const QString &source) {
    return tableImportEntry(QStringLiteral("JSON import"), commandText, tableName, rowCount, source,
                            QStringLiteral(" from JSON"));
}

SqlLogger::ImportEntry SqlLogger::excelImportEntry(const QString &commandText, const QString &tableName,
                                                   qint64 rowCount, const QString &source) {
    return tableImportEntry(QStringLiteral("Excel import"), commandText, tableName, rowCount, source,
                            QStringLiteral(" from Excel"));
}

SqlLogger::ImportEntry SqlLogger::odbcImportEntry(const QString &commandText, const QString &tableName,
                                                  const QString &connectionLabel, qint64 rowCount) {
    return {QStringLiteral("ODBC import"),
            commandText,
            QStringLiteral("odbc_import"),
            QStringLiteral("success"),
            rowCount,
            QStringLiteral("Imported %1 rows into %2 from ODBC (%3)")
                .arg(rowCount)
                .arg(inQuotes(tableName), connectionLabel),
            std::nullopt};
}

bool SqlLogger::writeImportEntryInLoad(Connection &connection, const ImportEntry &entry) {
    std::optional<PreparedStatement> taken, insert;
    try {
        // A taken id is skipped, not refused: a refusal would end the load's transaction. A look-up and a plain
        // insert cost the load far less than ON CONFLICT, which the engine plans as a merge of several steps.
        taken.emplace(connection.prepare(QStringLiteral("SELECT count(*) FROM kto_meta.command_log WHERE log_id = ?")));
        insert.emplace(connection.prepare(importEntryInsert()));
    } catch (const DuckDbException &) {
        return false; // no log table (or one of another shape): a failed prepare leaves the transaction as it was
    }
    // The writer's ids never repeat, so the row cannot meet one the writer commits beside the load.
    const qint64 id = writer_->nextId();
    if (taken->bind(1, id).execute().value(0, 0).toLongLong() > 0)
        return false;
    return insert->bindAll(importEntryValues(id, QDateTime::currentDateTimeUtc(), entry)).execute().rowsChanged() == 1;
}

void SqlLogger::logGoogleSheetsImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                                      const QString &source) {
    logTableImport(QStringLiteral("Google Sheets import"), commandText, tableName, rowCount, source,
                   QStringLiteral(" from Google Sheets"));
}

SqlLogger::ImportEntry SqlLogger::restApiImportEntry(const QString &commandText, const QString &tableName,
                                                     qint64 rowCount, const QString &source) {
    return tableImportEntry(QStringLiteral("REST API import"), commandText, tableName, rowCount, source,
                            QStringLiteral(" from REST API"));
}

void SqlLogger::logRestApiImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                                 const QString &source) {
    writeImportEntry(restApiImportEntry(commandText, tableName, rowCount, source), 1, false);
}

void SqlLogger::logJsonImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                              const QString &source) {
    writeImportEntry(jsonImportEntry(commandText, tableName, rowCount, source), 1, false);
}

void SqlLogger::logExcelImport(const QString &commandText, const QString &tableName, qint64 rowCount,
                               const QString &source) {
    writeImportEntry(excelImportEntry(commandText, tableName, rowCount, source), 1, false);
}

void SqlLogger::logPrintReportImport(const QString &commandText, qint64 rowCount, const QString &source,
                                     const QString &targetTable) {
    logTableImport(QStringLiteral("print report import"), commandText, targetTable, rowCount, source, QString());
}

void SqlLogger::logOdbcImport(const QString &commandText, const QString &tableName, const QString &connectionLabel,
                              qint64 rowCount) {
    writeImportEntry(odbcImportEntry(commandText, tableName, connectionLabel, rowCount), 1, false);
}

void SqlLogger::logRestApiHttpDebug(const QString &dumpText) {
    writeImportEntry({QStringLiteral("REST API HTTP debug"), dumpText, QStringLiteral("rest_api_http_debug"),
                      QStringLiteral("success"), std::nullopt, QStringLiteral("REST API HTTP debug dump (temporary)"),
                      std::nullopt},
                     1, true);
}

QString SqlLogger::odbcConnectionLabel(const QString &connectionMode, const QString &dataSourceName,
                                       const QString &driverName, const QString &databaseName,
                                       const QString &databaseFilePath) {
    QString label = connectionMode == QLatin1String("dsn") && !dataSourceName.isEmpty()
                        ? QStringLiteral("DSN ") + dataSourceName
                        : driverName;
    const QString database = !databaseName.trimmed().isEmpty() ? databaseName.trimmed() : databaseFilePath.trimmed();
    if (!database.isEmpty())
        label += QStringLiteral(" · ") + database;
    return label;
}

} // namespace kto
