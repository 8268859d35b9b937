#include "acl/acl_data_file_loader.h"

#include "acl/acl_data_parser.h"
#include "acl/acl_log_entries.h"
#include "acl/acl_project_parser.h"
#include "platform/console.h"

namespace kto {

std::optional<AclDirectLoad> AclDataFileLoader::loadDataFileDirectly(const QString &tableName,
                                                                     const QString &aclProjectPath) {
    const auto fail = [](const QString &why) -> std::optional<AclDirectLoad> {
        printLine(QStringLiteral("ERROR loading data file directly: ") + why);
        return std::nullopt;
    };
    if (aclProjectPath.isEmpty())
        return fail(QStringLiteral("no ACL project is open"));
    const AclDataFileMap paths = AclProjectParser::getDataFilePaths(aclProjectPath);
    std::optional<QString> stored;
    QString table = tableName; // as the project spells it, for its layout
    for (const auto &[name, path] : paths)
        if (name == tableName) {
            stored = path;
            break;
        }
    if (!stored)
        for (const auto &[name, path] : paths)
            if (name.compare(tableName, Qt::CaseInsensitive) == 0) {
                stored = path;
                table = name;
                break;
            }
    if (!stored)
        return fail(QStringLiteral("no data file is named for table ") + tableName);
    const std::optional<QString> resolved = resolveAclDataFilePath(aclProjectPath, *stored);
    if (!resolved)
        return fail(QStringLiteral("data file not found: ") + *stored);
    AclParseOptions options;
    options.startRecord = 0;
    options.endRecord = 10;
    std::optional<AclDataFile> data = AclDataParser::parseDataFile(*resolved, aclProjectPath, table, options);
    if (!data)
        return fail(QStringLiteral("no records could be decoded from ") + *resolved);
    return AclDirectLoad{std::move(*data), *resolved};
}

AclProjectLists AclProjectDataLoader::loadAclProjectData(const QString &projectPath) {
    if (projectPath.isEmpty())
        return {};
    AclProjectLists lists{AclProjectParser::getTableNames(projectPath), AclProjectParser::getScriptNames(projectPath),
                          AclProjectParser::getFlowNames(projectPath),
                          AclLogEntries::projectLogNames(projectPath, AclProjectParser::getLogFileNames(projectPath))};
    lists.tableNames.removeIf([](const QString &name) {
        const QString lower = name.toLower();
        return lower.startsWith(QLatin1String("task")) || lower.startsWith(QLatin1String("t_temp"));
    });
    return lists;
}

} // namespace kto
