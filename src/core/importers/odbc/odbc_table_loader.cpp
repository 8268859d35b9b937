#include "importers/odbc/odbc_table_loader.h"

#include "engine/database.h"
#include "interpreter/commands/import_kto_commands.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "secrets/credential_redaction.h"
#include "text/sql_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <duckdb.h>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Zadidedir Ezadav project is currently open.";

QString stageType(OdbcValueKind kind) {
    switch (kind) {
    case OdbcValueKind::integer: return QStringLiteral("BIGINT");
    case OdbcValueKind::real: return QStringLiteral("DOUBLE");
    case OdbcValueKind::boolean: return QStringLiteral("BOOLEAN");
    case OdbcValueKind::binary: return QStringLiteral("BLOB");
    case OdbcValueKind::text: return QStringLiteral("VARCHAR");
    }
    return QStringLiteral("VARCHAR");
}

int decimalScale(const QString &upperType) {
    static const QRegularExpression pair(QStringLiteral("\\(\\s*\\d+\\s*,\\s*(\\d+)\\s*\\)"));
    const QRegularExpressionMatch match = pair.match(upperType);
    return std::clamp(match.hasMatch() ? match.captured(1).toInt() : 2, 0, 8);
}

// Receives the blocks inside the load's transaction.
class StagingSink : public OdbcRowSink {
public:
    StagingSink(Connection &connection, const std::atomic<bool> &projectCancelled, const OdbcLoadOptions &options)
        : connection_(connection), projectCancelled_(projectCancelled), options_(options) {
        stage_ = QStringLiteral("kto_odbc_stage_") + QString::number(QRandomGenerator::global()->generate64(), 16);
    }
    ~StagingSink() override { closeAppender(); }

    void columns(const QStringList &names, const QList<OdbcValueKind> &kinds, const QList<int> &) override {
        names_ = names;
        kinds_ = kinds;
        if (names.isEmpty())
            return;
        QStringList definitions;
        for (qsizetype i = 0; i < names.size(); ++i)
            definitions.append(QStringLiteral("c%1 ").arg(i) + stageType(kinds[i]));
        connection_.execute(QStringLiteral("CREATE TABLE main.") + sqlQuoteIdentifier(stage_) + QStringLiteral(" (") +
                            definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));
        openAppender();
    }

    void block(const OdbcRowBlock &rows) override {
        checkCancelled();
        const int columns = rows.columnCount();
        for (qint64 r = 0; r < rows.rowCount(); ++r) {
            for (int c = 0; c < columns; ++c) {
                duckdb_state state;
                if (rows.isNull(c, r)) {
                    state = duckdb_append_null(appender_);
                } else {
                    switch (rows.kind(c)) {
                    case OdbcValueKind::integer: state = duckdb_append_int64(appender_, rows.integer(c, r)); break;
                    case OdbcValueKind::real: state = duckdb_append_double(appender_, rows.real(c, r)); break;
                    case OdbcValueKind::boolean: state = duckdb_append_bool(appender_, rows.boolean(c, r)); break;
                    case OdbcValueKind::binary: {
                        const std::string_view b = rows.bytes(c, r);
                        state = duckdb_append_blob(appender_, b.data(), b.size());
                        break;
                    }
                    case OdbcValueKind::text:
                    default: {
                        std::string_view t = rows.bytes(c, r);
                        if (t.find('\0') != std::string_view::npos) {
                            std::string clean(t);
                            clean.erase(std::remove(clean.begin(), clean.end(), '\0'), clean.end());
                            state = duckdb_append_varchar_length(appender_, clean.data(), clean.size());
                        } else {
                            state = duckdb_append_varchar_length(appender_, t.data(), t.size());
                        }
                        break;
                    }
                    }
                }
                if (state == DuckDBError)
                    appenderFailed();
            }
            if (duckdb_appender_end_row(appender_) == DuckDBError)
                appenderFailed();
        }
        rows_ += rows.rowCount();
        if (options_.onProgress)
            options_.onProgress(rows_);
    }

    void restart() override {
        closeAppender();
        connection_.execute(QStringLiteral("DELETE FROM main.") + sqlQuoteIdentifier(stage_));
        rows_ = 0;
        openAppender();
    }

    // Builds the destination from the stage; returns the rows.
    qint64 finish(const QString &tableName) {
        checkCancelled();
        const QString target = QStringLiteral("main.") + sqlQuoteIdentifier(tableName);
        const QString create =
            options_.replaceExisting ? QStringLiteral("CREATE OR REPLACE TABLE ") : QStringLiteral("CREATE TABLE ");
        if (names_.isEmpty()) {
            connection_.execute(create + target + QStringLiteral(" (\"placeholder\" VARCHAR)"));
            return 0;
        }
        closeAppender();
        QStringList items;
        for (qsizetype i = 0; i < names_.size(); ++i) {
            const QString type = options_.columnTypes.value(names_[i].toLower(), QStringLiteral("VARCHAR"));
            items.append(odbcStagedColumnSql(QStringLiteral("c%1").arg(i), kinds_[i], type) + QStringLiteral(" AS ") +
                         sqlQuoteIdentifier(names_[i]));
        }
        connection_.execute(create + target + QStringLiteral(" AS SELECT ") + items.join(QStringLiteral(", ")) +
                            QStringLiteral(" FROM main.") + sqlQuoteIdentifier(stage_));
        connection_.execute(QStringLiteral("DROP TABLE main.") + sqlQuoteIdentifier(stage_));
        return rows_;
    }

private:
    void checkCancelled() const {
        if (projectCancelled_.load(std::memory_order_relaxed) ||
            (options_.cancelled && options_.cancelled->load(std::memory_order_relaxed)))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }

    void openAppender() {
        const QByteArray table = stage_.toUtf8();
        if (duckdb_appender_create(connection_.handle(), "main", table.constData(), &appender_) == DuckDBError) {
            const QString message = QString::fromUtf8(duckdb_appender_error(appender_));
            duckdb_appender_destroy(&appender_);
            appender_ = nullptr;
            throw DuckDbException(message);
        }
    }

    void closeAppender() {
        if (!appender_)
            return;
        const duckdb_state state = duckdb_appender_close(appender_);
        const QString message = state == DuckDBError ? QString::fromUtf8(duckdb_appender_error(appender_)) : QString();
        duckdb_appender_destroy(&appender_);
        appender_ = nullptr;
        if (state == DuckDBError)
            throw DuckDbException(message);
    }

    [[noreturn]] void appenderFailed() { throw DuckDbException(QString::fromUtf8(duckdb_appender_error(appender_))); }

    Connection &connection_;
    const std::atomic<bool> &projectCancelled_;
    const OdbcLoadOptions &options_;
    QString stage_;
    QStringList names_;
    QList<OdbcValueKind> kinds_;
    duckdb_appender appender_ = nullptr;
    qint64 rows_ = 0;
};

bool tableExists(Connection &connection, const QString &tableName) {
    PreparedStatement statement = connection.prepare(QStringLiteral(
        "SELECT 1 FROM information_schema.tables WHERE table_schema = 'main' AND lower(table_name) = lower(?)"));
    statement.bind(1, tableName);
    return statement.execute().rowCount() > 0;
}

} // namespace

qint64 OdbcImportResult::rowCount() const {
    qint64 total = 0;
    for (const OdbcImportedTable &table : tables)
        total += table.rowCount;
    return total;
}

QString OdbcImportResult::tableName() const { return tables.isEmpty() ? QString() : tables.first().tableName; }

QString odbcStagedColumnSql(const QString &c, OdbcValueKind kind, const QString &duckType) {
    const QString u = duckType.trimmed().toUpper();
    const bool text = kind == OdbcValueKind::text;
    const bool number = kind == OdbcValueKind::integer || kind == OdbcValueKind::real;
    // A text cell as a number: blanks around and "," separators dropped.
    const QString cleaned = QStringLiteral("replace(trim(%1, ' \t\r\n'), ',', '')").arg(c);
    const QString asText = kind == OdbcValueKind::text ? c : QStringLiteral("CAST(%1 AS VARCHAR)").arg(c);
    if (u.startsWith(QLatin1String("DECIMAL")) || u.startsWith(QLatin1String("NUMERIC"))) {
        if (kind == OdbcValueKind::integer)
            return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
        const QString value = number ? c : text ? QStringLiteral("TRY_CAST(%1 AS DOUBLE)").arg(cleaned) : QStringLiteral("NULL");
        return QStringLiteral("CAST(round(%1, %2) AS %3)").arg(value).arg(decimalScale(u)).arg(u);
    }
    if (u == QLatin1String("INTEGER") || u == QLatin1String("BIGINT")) {
        if (kind == OdbcValueKind::integer)
            return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
        if (kind == OdbcValueKind::real)
            return QStringLiteral("CAST(trunc(%1) AS %2)").arg(c, u);
        if (text)
            return QStringLiteral("CAST(CASE WHEN regexp_full_match(%1, '[+-]?[0-9]+') THEN TRY_CAST(%1 AS BIGINT) END AS %2)")
                .arg(cleaned, u);
        return QStringLiteral("CAST(NULL AS %1)").arg(u);
    }
    if (u == QLatin1String("DOUBLE")) {
        if (number)
            return QStringLiteral("CAST(%1 AS DOUBLE)").arg(c);
        if (text)
            return QStringLiteral("TRY_CAST(%1 AS DOUBLE)").arg(cleaned);
        return QStringLiteral("CAST(NULL AS DOUBLE)");
    }
    if (u == QLatin1String("BOOLEAN")) {
        if (kind == OdbcValueKind::boolean)
            return c;
        return QStringLiteral("CASE WHEN lower(trim(%1, ' \t\r\n')) IN ('1', 'true', 'yes') THEN TRUE "
                              "WHEN lower(trim(%1, ' \t\r\n')) IN ('0', 'false', 'no') THEN FALSE END")
            .arg(asText);
    }
    if (u == QLatin1String("BLOB") && kind == OdbcValueKind::binary)
        return c;
    if (u == QLatin1String("DATE") || u == QLatin1String("TIME") || u == QLatin1String("TIMESTAMP") ||
        u == QLatin1String("BLOB"))
        return QStringLiteral("TRY_CAST(%1 AS %2)").arg(asText, u);
    if (u == QLatin1String("VARCHAR"))
        return asText;
    return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
}

OdbcImportResult importOdbcQueryToDuckDb(DuckDbManager &manager, OdbcConnection &connection, const QString &sql,
                                         const QString &tableName, const OdbcImportConfig &config,
                                         const OdbcLoadOptions &options) {
    if (!manager.isOpen())
        throw std::runtime_error(kNoProject);
    qint64 rows = 0;
    manager.runInTransaction([&](Connection &db, const std::atomic<bool> &cancelled) {
        if (!options.replaceExisting && tableExists(db, tableName))
            throw std::runtime_error((QStringLiteral("A table named \"") + tableName +
                                      QStringLiteral("\" already exists in the project. Turn on \"Replace existing "
                                                     "data\" to overwrite it."))
                                         .toStdString());
        StagingSink sink(db, cancelled, options);
        OdbcStreamOptions stream;
        stream.maxRows = options.maxRows;
        stream.blockRows = options.blockRows;
        stream.cancelled = options.cancelled;
        try {
            connection.stream(sql, sink, stream);
        } catch (const OdbcError &error) {
            throw std::runtime_error(redactSecrets(error.message).toStdString());
        }
        rows = sink.finish(tableName);
    });
    const QString command = buildImportOdbcSqlCommand(config.copyWith({.tableName = tableName}));
    try {
        TableMetadataRegistry::recordCreation(manager, tableName, options.createdSource, command, options.flowId);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to record ODBC import table metadata: ") + QString::fromUtf8(error.what()));
    }
    if (options.writeCommandLog) {
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logOdbcImport(command, tableName,
                                      SqlLogger::odbcConnectionLabel(config.connectionMode, config.dsnName.value_or(QString()),
                                                                     config.driverName, config.database.value_or(QString()),
                                                                     config.dbqPath.value_or(QString())),
                                      rows);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log ODBC import: ") + QString::fromUtf8(error.what()));
            }
        }
    }
    return OdbcImportResult::single(tableName, rows);
}

OdbcResult previewOdbcQuery(OdbcConnection &connection, int limit, const QString &sql) {
    QString text = sql.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    OdbcResult result = connection.execute(text, std::max(limit, 0));
    if (result.rows.size() > limit) {
        result.rows = result.rows.mid(0, limit);
        result.rowCount = limit;
    }
    return result;
}

QStringList parseCatalogTableNames(const OdbcResult &result) {
    if (result.rows.isEmpty())
        return {};
    int column = -1;
    for (int i = 0; i < result.columns.size(); ++i)
        if (result.columns[i].toUpper() == QLatin1String("TABLE_NAME")) {
            column = i;
            break;
        }
    if (column < 0)
        column = result.columns.size() >= 3 ? 2 : 0;
    QStringList names;
    for (const QList<OdbcCell> &row : result.rows) {
        if (column >= row.size())
            continue;
        const QString name = odbcCellText(row[column]).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace kto
