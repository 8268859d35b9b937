#include "viewer/acl_table_page_reader.h"

#include "acl/acl_data_parser.h"
#include "acl/acl_project_parser.h"
#include "viewer/small_data_table_rules.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

std::optional<AclDataFile> decodeRange(const QString &path, const QString &projectPath, const QString &table,
                                       qint64 start, qint64 end) {
    AclParseOptions options;
    options.startRecord = start;
    options.endRecord = end;
    options.suppressPerRecordLogging = true;
    return AclDataParser::parseDataFile(path, projectPath, table, options);
}

// One row per record: the record's value for each column's field name.
QList<QVariantList> rowsOf(const AclDataFile &file, const QList<ViewerColumn> &columns) {
    QList<QVariantList> rows;
    rows.reserve(file.recordCount());
    for (qsizetype r = 0; r < file.recordCount(); ++r) {
        const AclDataRecord record = file.record(r);
        QVariantList row;
        row.reserve(columns.size());
        for (const ViewerColumn &column : columns)
            row.append(record.value(column.name));
        rows.append(std::move(row));
    }
    return rows;
}

[[noreturn]] void failParse() { throw std::runtime_error("Failed to parse ACL data file"); }

} // namespace

QString AclTablePageReader::columnType(const AclField &field) {
    if (SmallDataTableRules::isComputedField(field))
        return QStringLiteral("Computed");
    return field.type() + QStringLiteral(" (") + QString::number(field.length()) + QLatin1Char(')');
}

std::optional<int> AclTablePageReader::columnDecimals(const AclField &field) {
    const QString word = field.aclFieldType() ? field.aclFieldType()->trimmed().toUpper() : QString();
    if (field.type() != QLatin1String("Numeric") && word != QLatin1String("PRINT") && word != QLatin1String("NUMERIC"))
        return std::nullopt;
    return std::clamp(field.decimals().value_or(0), 0, 8);
}

AclTablePageReader::FirstLoad AclTablePageReader::readFirst(const QString &projectPath, const QString &tableName,
                                                            int pageSize) {
    FirstLoad load;
    std::optional<QString> stored;
    for (const auto &[name, path] : AclProjectParser::getDataFilePaths(projectPath))
        if (name.toLower() == tableName.toLower()) {
            stored = path;
            load.layoutName = name;
            break;
        }
    if (!stored)
        throw std::runtime_error(("No data file found for table: " + tableName).toStdString());
    // Windows paths, case and the project folder are tried as the project's other readers do; a path
    // found nowhere is read beside the project file, where its decode then fails.
    const std::optional<QString> resolved = resolveAclDataFilePath(projectPath, *stored);
    load.dataFilePath = resolved ? *resolved : QFileInfo(projectPath).dir().filePath(aclPathFileName(*stored));

    const std::optional<AclDataFile> first = decodeRange(load.dataFilePath, projectPath, load.layoutName, 0, 10);
    if (!first) {
        // A file shorter than one record is said so, as the imports say it.
        const std::optional<AclTable> layout = AclProjectParser::getTable(projectPath, load.layoutName);
        const qint64 length = layout ? layout->recordLength : 0;
        if (QFileInfo::exists(load.dataFilePath) && length > 0 && QFileInfo(load.dataFilePath).size() < length)
            throw std::runtime_error((QStringLiteral("Table \"") + load.layoutName + QStringLiteral("\": ") +
                                      AclDataParser::noRecordsReason(load.dataFilePath, length) + QLatin1Char('.'))
                                         .toStdString());
        failParse();
    }
    for (const AclField &field : first->fields) {
        load.columns.append({field.name(), columnType(field)});
        load.decimals.append(columnDecimals(field));
    }
    load.totalRecords = first->totalRecords;
    const qint64 end = std::min<qint64>(load.totalRecords, pageSize);
    if (end <= first->recordCount()) {
        load.rows = rowsOf(*first, load.columns);
        return load;
    }
    const std::optional<AclDataFile> page = decodeRange(load.dataFilePath, projectPath, load.layoutName, 0, end);
    if (!page)
        failParse();
    load.rows = rowsOf(*page, load.columns);
    return load;
}

QList<QVariantList> AclTablePageReader::readPage(const FirstLoad &source, const QString &projectPath, qint64 start,
                                                 qint64 count) {
    if (count < 1 || start >= source.totalRecords)
        return {};
    const std::optional<AclDataFile> page =
        decodeRange(source.dataFilePath, projectPath, source.layoutName, start, start + count);
    if (!page)
        failParse();
    return rowsOf(*page, source.columns);
}

} // namespace kto
