#include "project_transfer/acl_project_copy.h"

#include "acl/acl_project_parser.h"
#include "platform/console.h"
#include "project_transfer/project_import_progress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace kto {

namespace {

void log(const QString &line) { printLine(QStringLiteral("ACL→ACL: ") + line); }

} // namespace

std::optional<QString> AclProjectCopy::existingProjectFile(const QString &path) {
    if (QFileInfo(path).isFile())
        return path;
    if (path.endsWith(QLatin1String(".ac"))) {
        const QString upper = path.left(path.size() - 3) + QStringLiteral(".ACL");
        if (QFileInfo(upper).isFile())
            return upper;
    }
    return std::nullopt;
}

std::optional<QString> AclProjectCopy::resolveSourceFilPath(const QString &sourcePath, const QString &tableName) {
    const QDir folder = QFileInfo(QDir::cleanPath(sourcePath)).absoluteDir();
    const AclDataFileMap map = AclProjectParser::getDataFilePaths(sourcePath);
    std::optional<QString> recorded;
    for (const auto &[name, path] : map)
        if (name == tableName)
            recorded = path;
    if (!recorded)
        for (const auto &[name, path] : map)
            if (name.compare(tableName, Qt::CaseInsensitive) == 0) {
                recorded = path;
                break;
            }
    if (recorded && !recorded->trimmed().isEmpty()) {
        const QString stored = QString(*recorded).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = QDir::cleanPath(isAbsoluteAclPath(stored) ? stored : folder.filePath(stored));
        if (QFileInfo(path).isFile())
            return path;
    }
    if (!folder.exists())
        return std::nullopt;
    const QString wanted = tableName.toLower() + QStringLiteral(".fil");
    QDirIterator it(folder.path(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().toLower() == wanted)
            return path;
    }
    return std::nullopt;
}

bool AclProjectCopy::importTable(const QString &sourcePath, const QString &targetPath, const QString &tableName,
                                 const QString &newName) {
    try {
        const std::optional<AclTable> table = AclProjectParser::getTable(sourcePath, tableName);
        if (!table) {
            log(QStringLiteral("no layout for table ") + tableName);
            return false;
        }
        const std::optional<QString> data = resolveSourceFilPath(sourcePath, tableName);
        if (!data) {
            log(QStringLiteral("no data file for table ") + tableName);
            return false;
        }
        // The name comes from the source project file; it must name a file inside the target's folder.
        if (newName.contains(QLatin1Char('\\')) || newName.contains(QLatin1Char('/')) ||
            newName.contains(QLatin1Char(':')) || newName == QLatin1String("..") || newName == QLatin1String(".")) {
            log(QStringLiteral("refused table name ") + newName);
            return false;
        }
        const QDir folder = QFileInfo(QDir::cleanPath(targetPath)).absoluteDir();
        if (!QDir().mkpath(folder.path()))
            return false;
        const QString destination = folder.filePath(newName + QStringLiteral(".fil"));
        if (QFileInfo(destination).absoluteFilePath() != QFileInfo(*data).absoluteFilePath()) {
            QFile::remove(destination);
            if (!QFile::copy(*data, destination)) {
                log(QStringLiteral("could not copy ") + *data + QStringLiteral(" to ") + destination);
                return false;
            }
        }
        if (!AclProjectParser::saveTableLayout(targetPath, newName, table->fields, table->recordLength))
            return false;
        return AclProjectParser::saveTableFormat(targetPath, newName, newName + QStringLiteral(".fil"));
    } catch (const std::exception &error) {
        log(QStringLiteral("table ") + tableName + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

bool AclProjectCopy::importScript(const QString &sourcePath, const QString &targetPath, const QString &scriptName,
                                  const QString &newName) {
    try {
        const std::optional<QString> body = AclProjectParser::getScriptContent(sourcePath, scriptName);
        return body && AclProjectParser::saveScript(targetPath, newName, *body);
    } catch (const std::exception &error) {
        log(QStringLiteral("script ") + scriptName + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

bool AclProjectCopy::importFlow(const QString &sourcePath, const QString &targetPath, const QString &flowName,
                                const QString &newName) {
    try {
        const std::optional<QString> source = existingProjectFile(sourcePath);
        const std::optional<QString> target = existingProjectFile(targetPath);
        if (!source || !target)
            return false;
        const std::optional<QString> json = AclProjectParser::getFlowJson(*source, flowName);
        return json && AclProjectParser::saveFlow(*target, newName, *json);
    } catch (const std::exception &error) {
        log(QStringLiteral("flow ") + flowName + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

AclProjectCopy::Result AclProjectCopy::run(const QString &sourcePath, const QString &targetPath,
                                           const QStringList &tables, const QStringList &scripts,
                                           const QStringList &flows) {
    const std::optional<QString> target = existingProjectFile(targetPath);
    if (!target)
        throw std::runtime_error(("Target file does not exist: " + targetPath).toStdString());
    Result result;
    const auto copyAll = [&](const QStringList &names, QStringList existing, const char *what, int &count,
                             bool (*copy)(const QString &, const QString &, const QString &, const QString &)) {
        for (const QString &name : names) {
            const QString newName = resolveNameConflict(name, existing);
            log(QLatin1String(what) + QLatin1Char(' ') + name + QStringLiteral(" -> ") + newName);
            if (copy(sourcePath, *target, name, newName)) {
                ++count;
                existing.append(newName);
            } else {
                result.errors.append(QStringLiteral("Failed to import ") + QLatin1String(what) + QStringLiteral(" \"") +
                                     name + QLatin1Char('"'));
            }
        }
    };
    copyAll(tables, AclProjectParser::getTableNames(*target), "table", result.tables, &importTable);
    copyAll(scripts, AclProjectParser::getScriptNames(*target), "script", result.scripts, &importScript);
    copyAll(flows, AclProjectParser::getFlowNames(*target), "flow", result.flows, &importFlow);
    log(QStringLiteral("%1 tables, %2 scripts, %3 flows imported; %4 errors")
            .arg(result.tables)
            .arg(result.scripts)
            .arg(result.flows)
            .arg(result.errors.size()));
    return result;
}

} // namespace kto
