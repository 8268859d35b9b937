// Fuzz target: an ACL project file's bytes through every reader and the writers that rewrite it.

#include "acl/acl_data_file_loader.h"
#include "acl/acl_project_parser.h"
#include "text/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

QString workFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kto;
    const QString project = workFolder() + QStringLiteral("/Fuzz.ACL");
    QFile::remove(workFolder() + QStringLiteral("/Fuzz.AC"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    write(project, bytes);

    const AclProjectLists lists = AclProjectDataLoader::loadAclProjectData(project);
    for (const QString &script : AclProjectParser::getScriptNames(project).mid(0, 4))
        (void)AclProjectParser::getScriptContent(project, script);
    for (const QString &flow : AclProjectParser::getFlowNames(project).mid(0, 4))
        if (const std::optional<QString> json = AclProjectParser::getFlowJson(project, flow)) {
            try {
                (void)AclProjectParser::decodeFlowJsonString(*json);
            } catch (const std::exception &) {}
        }
    for (const QString &table : lists.tableNames.mid(0, 4)) {
        (void)AclProjectParser::getTableFields(project, table);
        (void)AclProjectParser::getTable(project, table);
    }
    (void)AclProjectParser::parseAclFile(project);
    for (const auto &[table, path] : AclProjectParser::getDataFilePaths(project))
        (void)resolveAclDataFilePath(project, path);

    // The same bytes as a working copy, which the layout reader takes its own way.
    write(workFolder() + QStringLiteral("/Fuzz.AC"), bytes);
    for (const QString &table : AclProjectParser::getTableNames(project).mid(0, 4))
        (void)AclProjectParser::getTableFields(project, table);
    QFile::remove(workFolder() + QStringLiteral("/Fuzz.AC"));

    // The writers: each rewrites the file, and the readers must still make sense of the result. A
    // rewrite waits for the disk, so only every eighth input takes this path.
    if (size % 8 != 0)
        return 0;
    const QString name = lists.scriptNames.value(0, QStringLiteral("S"));
    AclProjectParser::saveScript(project, name, QStringLiteral("OPEN T\nCOUNT"));
    AclProjectParser::saveFlow(project, lists.flowNames.value(0, QStringLiteral("F")), QStringLiteral("{\"a\":\n1}"));
    if (!lists.tableNames.isEmpty()) {
        AclProjectParser::updateTableDataFile(project, lists.tableNames.first(),
                                              workFolder() + QStringLiteral("/x.fil"));
        AclProjectParser::saveTableLayout(project, lists.tableNames.first(),
                                          {AclField(QStringLiteral("A"), QStringLiteral("Numeric"), 1, 5, 2)});
        AclProjectParser::saveTableFormat(project, lists.tableNames.first(), QStringLiteral("x.fil"));
    }
    AclProjectParser::deleteScript(project, name);
    (void)AclProjectParser::getAllTables(project);
    (void)AclProjectParser::getFlowNames(project);
    return 0;
}
