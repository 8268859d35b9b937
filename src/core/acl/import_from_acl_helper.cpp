#include "acl/import_from_acl_helper.h"

#include "acl/acl_data_parser.h"
#include "acl/acl_project_parser.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

constexpr int kRowsPerInsert = 250;

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

QString inQuotes(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// A path as the user gave it, or, when that names nothing, with Windows separators turned round.
QString normalisedPath(const QString &path) {
    const QString clean = QDir::cleanPath(path);
    if (path.isEmpty() || QFileInfo::exists(clean))
        return clean;
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString columnType(const AclField &field) {
    if (field.type() == QLatin1String("Numeric"))
        return field.decimals().value_or(0) >= 1 ? QStringLiteral("DOUBLE") : QStringLiteral("BIGINT");
    return QStringLiteral("VARCHAR(%1)").arg(std::max<qint64>(1, field.length()));
}

// The wall-clock text of a decoded date-time, computed from the count itself so no time zone rule
// (a daylight-saving gap) can move it.
QString timestampText(qint64 micros) {
    const qint64 perDay = 86400LL * 1000000;
    qint64 days = micros / perDay;
    qint64 inDay = micros % perDay;
    if (inDay < 0) {
        inDay += perDay;
        --days;
    }
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2);
    const qint64 seconds = inDay / 1000000;
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                       .arg(year, 4, 10, QLatin1Char('0'))
                       .arg(month, 2, 10, QLatin1Char('0'))
                       .arg(day, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (const qint64 fraction = inDay % 1000000; fraction != 0)
        text += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return text;
}

QString literal(const AclDataFile &file, const AclCell &cell) {
    switch (cell.kind) {
    case AclCell::Kind::null: return QStringLiteral("NULL");
    case AclCell::Kind::integer: return QString::number(cell.integer);
    case AclCell::Kind::real:
        if (std::isnan(cell.real))
            return QStringLiteral("CAST('NaN' AS DOUBLE)");
        if (std::isinf(cell.real))
            return cell.real > 0 ? QStringLiteral("CAST('Infinity' AS DOUBLE)")
                                 : QStringLiteral("CAST('-Infinity' AS DOUBLE)");
        return QString::number(cell.real, 'g', 17);
    case AclCell::Kind::dateTime:
        return QStringLiteral("TIMESTAMP '") + timestampText(cell.localMicros) + QLatin1Char('\'');
    case AclCell::Kind::text: return duckDbSqlStringLiteral(file.text(cell));
    }
    return QStringLiteral("NULL");
}

} // namespace

qint64 ImportFromAclHelper::importSingleAclTableToKto(DuckDbManager &manager, const QString &source,
                                                      const QString &targetTableName, const QString &aclProjectPath,
                                                      const QString &aclTableName, const QString &ktoDatabasePath) {
    const QString projectPath = normalisedPath(aclProjectPath);
    if (!QFileInfo(projectPath).isFile())
        throw failure(QStringLiteral("ACL project file not found: ") + projectPath);
    const QString databasePath = ktoDatabasePath.isEmpty() ? manager.projectPath() : normalisedPath(ktoDatabasePath);
    manager.ensureOpen(databasePath);

    const std::optional<AclTable> table = AclProjectParser::getTable(projectPath, aclTableName);
    if (!table)
        throw failure(QStringLiteral("Table ") + inQuotes(aclTableName) + QStringLiteral(" not found in ACL project."));
    std::optional<QString> dataPath;
    for (const auto &[name, stored] : AclProjectParser::getDataFilePaths(projectPath))
        if (name == aclTableName) {
            dataPath = resolveAclDataFilePath(projectPath, stored);
            break;
        }
    if (!dataPath)
        throw failure(QStringLiteral("No data file found for table ") + inQuotes(aclTableName) + QLatin1Char('.'));

    AclParseOptions options;
    options.suppressPerRecordLogging = true;
    const std::optional<AclDataFile> data = AclDataParser::parseDataFile(*dataPath, projectPath, aclTableName, options);
    if (!data || data->recordCount() == 0)
        throw failure(QStringLiteral("No records parsed for table ") + inQuotes(aclTableName) + QLatin1Char('.'));

    // The table's columns in layout order, each filled from the decoded field of its name.
    QStringList columns;
    QList<qsizetype> sourceIndex;
    for (const AclField &field : table->fields) {
        columns.append(sqlQuoteIdentifier(field.name()) + QLatin1Char(' ') + columnType(field));
        qsizetype index = -1;
        for (qsizetype i = 0; i < data->fields.size(); ++i)
            if (data->fields.at(i).name() == field.name())
                index = i;
        sourceIndex.append(index);
    }
    const QString target = QStringLiteral("main.") + sqlQuoteIdentifier(targetTableName);
    const qsizetype rows = data->recordCount();
    manager.execute(QStringLiteral("BEGIN TRANSACTION"));
    try {
        manager.execute(QStringLiteral("DROP TABLE IF EXISTS ") + target);
        manager.execute(QStringLiteral("CREATE TABLE ") + target + QStringLiteral(" (") +
                        columns.join(QStringLiteral(", ")) + QLatin1Char(')'));
        for (qsizetype first = 0; first < rows; first += kRowsPerInsert) {
            QString sql = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES ");
            const qsizetype last = std::min<qsizetype>(rows, first + kRowsPerInsert);
            for (qsizetype row = first; row < last; ++row) {
                if (row > first)
                    sql += QStringLiteral(", ");
                sql += QLatin1Char('(');
                for (qsizetype column = 0; column < sourceIndex.size(); ++column) {
                    if (column > 0)
                        sql += QStringLiteral(", ");
                    const qsizetype index = sourceIndex.at(column);
                    sql += index < 0 ? QStringLiteral("NULL") : literal(*data, data->cell(row, index));
                }
                sql += QLatin1Char(')');
            }
            manager.execute(sql);
        }
        manager.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            manager.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {}
        throw;
    }
    if (SqlLogger *logger = manager.sqlLogger())
        logger->logAclTableImport(projectPath, targetTableName, rows, source, aclTableName);
    return rows;
}

} // namespace kto
