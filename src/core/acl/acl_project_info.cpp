#include "acl/acl_project_info.h"

#include "acl/acl_data_parser.h"
#include "acl/acl_project_parser.h"
#include "platform/console.h"

#include <QFileInfo>

namespace kto {

namespace {

bool startsWithThenDigit(const QString &lower, QLatin1String prefix) {
    return lower.startsWith(prefix) && lower.size() > prefix.size() && lower.at(prefix.size()).isDigit();
}

} // namespace

bool AclProjectInfo::isCountedTable(const QString &name) {
    const QString lower = name.toLower();
    return !startsWithThenDigit(lower, QLatin1String("task")) &&
           !startsWithThenDigit(lower, QLatin1String("t_temp_task"));
}

std::optional<AclProjectCounts> AclProjectInfo::countProject(const QString &projectPath) {
    if (!QFileInfo(projectPath).isFile())
        return std::nullopt;
    AclProjectCounts counts;
    for (const QString &name : AclProjectParser::getTableNames(projectPath))
        counts.tables += isCountedTable(name) ? 1 : 0;
    counts.scripts = int(AclProjectParser::getScriptNames(projectPath).size());
    counts.flows = int(AclProjectParser::getFlowNames(projectPath).size());
    return counts;
}

AclTableProperties AclProjectInfo::tableProperties(const QString &projectPath, const QString &tableName) {
    AclTableProperties properties;
    properties.tableName = tableName;
    properties.fields = AclProjectParser::getTableFields(projectPath, tableName);
    for (const auto &[name, stored] : AclProjectParser::getDataFilePaths(projectPath)) {
        if (name != tableName)
            continue;
        properties.location = resolveAclDataFilePath(projectPath, stored);
        break;
    }
    if (!properties.location)
        return properties;
    properties.sizeBytes = QFileInfo(*properties.location).size();
    properties.recordCount = recordCountOf(projectPath, tableName, *properties.location);
    return properties;
}

std::optional<qint64> AclProjectInfo::recordCountOf(const QString &projectPath, const QString &tableName,
                                                    const QString &dataFile) {
    AclParseOptions options;
    options.startRecord = 0;
    options.endRecord = 1;
    options.suppressPerRecordLogging = true;
    try {
        if (const std::optional<AclDataFile> data =
                AclDataParser::parseDataFile(dataFile, projectPath, tableName, options))
            return data->totalRecords;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Record count of ") + tableName + QStringLiteral(" unavailable: ") +
                  QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

QString AclProjectInfo::formatFileSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    const auto scaled = [bytes](double unit, const char *name) {
        return QString::number(double(bytes) / unit, 'f', 2) + QLatin1Char(' ') + QLatin1String(name);
    };
    if (bytes < 1048576)
        return scaled(1024.0, "KB");
    if (bytes < 1073741824)
        return scaled(1048576.0, "MB");
    return scaled(1073741824.0, "GB");
}

QString AclProjectInfo::formatRecordCount(std::optional<qint64> count) {
    if (!count)
        return QStringLiteral("Unable to determine");
    QString digits = QString::number(*count < 0 ? -*count : *count);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return *count < 0 ? QLatin1Char('-') + digits : digits;
}

QString AclProjectInfo::fieldDescription(const AclField &field) {
    QString text = field.aclFieldType().value_or(field.type()) + QStringLiteral(" (position: ") +
                   QString::number(field.startPosition()) + QStringLiteral(", length: ") +
                   QString::number(field.length());
    if (field.decimals())
        text += QStringLiteral(", ") + QString::number(*field.decimals()) + QStringLiteral(" decimals");
    text += QLatin1Char(')');
    if (field.computedFormula())
        text += QStringLiteral("\n    Formula: ") + *field.computedFormula();
    return text;
}

} // namespace kto
