#include "acl/import_from_acl_helper.h"

#include "acl/acl_cell_sql.h"
#include "acl/acl_data_parser.h"
#include "acl/acl_project_parser.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "text/count_text.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace kto {

namespace {

constexpr int kRowsPerInsert = 250;

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

QString inQuotes(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// A path as the user gave it, or, when that names nothing, with Windows separators turned round.
QString normalisedPath(const QString &path) {
    QString clean = QDir::cleanPath(path);
    if (path.isEmpty() || QFileInfo::exists(clean))
        return clean;
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString columnType(const AclField &field) {
    if (field.type() == QLatin1String("Numeric"))
        return field.decimals().value_or(0) >= 1 ? QStringLiteral("DOUBLE") : QStringLiteral("BIGINT");
    return QStringLiteral("VARCHAR(%1)").arg(std::max<qint64>(1, field.length()));
}

// Why a table brought nothing in, as its data file shows it.
QString noRecordsText(const QString &table, const QString &dataPath, qint64 recordLength) {
    return QStringLiteral("Table ") + inQuotes(table) + QStringLiteral(" was not imported: ") +
           AclDataParser::noRecordsReason(dataPath, recordLength) + QLatin1Char('.');
}

} // namespace

qint64 ImportFromAclHelper::importSingleAclTableToKto(DuckDbManager &manager, const QString &source,
                                                      const QString &targetTableName, const QString &aclProjectPath,
                                                      const QString &aclTableName, const QString &ktoDatabasePath,
                                                      QStringList *losses, QStringList *notes) {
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
        throw failure(noRecordsText(aclTableName, *dataPath, table->recordLength));
    if (data->layoutMismatch)
        throw failure(QStringLiteral("Table ") + inQuotes(aclTableName) + QStringLiteral(" was not imported: ") +
                      *data->layoutMismatch + QLatin1Char('.'));

    // The table's columns in layout order, each filled from the decoded field of its name.
    QStringList columns;
    QList<qsizetype> sourceIndex;
    QList<bool> doubleColumn;
    for (const AclField &field : table->fields) {
        columns.append(sqlQuoteIdentifier(field.name()) + QLatin1Char(' ') + columnType(field));
        doubleColumn.append(columnType(field) == QLatin1String("DOUBLE"));
        qsizetype index = -1;
        for (qsizetype i = 0; i < data->fields.size(); ++i)
            if (data->fields.at(i).name() == field.name())
                index = i;
        sourceIndex.append(index);
    }
    const QString target = QStringLiteral("main.") + sqlQuoteIdentifier(targetTableName);
    const qsizetype rows = data->recordCount();
    // Amounts of more digits than a DOUBLE holds: the column's type is the command's own, so they are
    // stored with other digits and said.
    qint64 inexact = 0;
    QString firstInexact;
    // One transaction: the command's own, or the script's where it runs inside one.
    manager.inOneTransaction([&] {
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
                    if (index < 0) {
                        sql += QStringLiteral("NULL");
                        continue;
                    }
                    const AclCell cell = data->cell(row, index);
                    if (cell.kind == AclCell::Kind::decimal && doubleColumn.at(column)) {
                        if (inexact++ == 0)
                            firstInexact = QStringLiteral("record %1, field %2: %3")
                                               .arg(row + 1)
                                               .arg(table->fields.at(column).name(), AclDataFile::text(cell));
                    }
                    sql += aclCellSqlLiteral(cell);
                }
                sql += QLatin1Char(')');
            }
            manager.execute(sql);
        }
    });
    if (SqlLogger *logger = manager.sqlLogger())
        logger->logAclTableImport(projectPath, targetTableName, rows, source, aclTableName);
    if (data->twoDigitYearDates > 0 && notes)
        notes->append(QStringLiteral("Table ") + inQuotes(targetTableName) + QStringLiteral(": ") +
                      AclDataParser::twoDigitYearsText(data->twoDigitYearDates));
    if (losses) {
        if (inexact > 0)
            losses->append(
                QStringLiteral("Table ") + inQuotes(targetTableName) + QStringLiteral(": ") +
                (inexact == 1 ? QStringLiteral("1 amount has") : QStringLiteral("%1 amounts have").arg(inexact)) +
                QStringLiteral(" more than 15 significant digits, which a DOUBLE column does not keep "
                               "exactly; first: ") +
                firstInexact + QLatin1Char('.'));
        if (const std::optional<QString> trailing = aclTrailingBytesNote(*data))
            losses->append(QStringLiteral("Table ") + inQuotes(targetTableName) + QStringLiteral(": ") + *trailing +
                           QLatin1Char('.'));
        if (data->unreadableValues > 0) {
            const qint64 values = data->unreadableValues, kept = data->unreadableKeptAsWritten;
            QString said;
            if (kept == 0)
                said = QString::number(values) +
                       (values == 1 ? QStringLiteral(" value could not be read and is")
                                    : QStringLiteral(" values could not be read and are")) +
                       QStringLiteral(" empty (NULL)");
            else if (kept == values)
                said = QString::number(values) +
                       (values == 1 ? QStringLiteral(" value could not be read as a date and is")
                                    : QStringLiteral(" values could not be read as dates and are")) +
                       QStringLiteral(" kept as written");
            else
                said = QStringLiteral("%1 values could not be read: %2 empty (NULL), %3 %4 kept as written")
                           .arg(values)
                           .arg(values - kept)
                           .arg(kept)
                           .arg(kept == 1 ? QStringLiteral("date") : QStringLiteral("dates"));
            losses->append(QStringLiteral("Table ") + inQuotes(targetTableName) + QStringLiteral(": ") + said +
                           (data->warnings.isEmpty()
                                ? QString()
                                : QStringLiteral("; first: ") + (data->warnings.first().endsWith(QLatin1Char('.'))
                                                                     ? data->warnings.first().chopped(1)
                                                                     : data->warnings.first())) +
                           QLatin1Char('.'));
        }
    }
    return rows;
}

} // namespace kto
