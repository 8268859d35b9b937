#include "acl/acl_project_creation.h"

#include <QSaveFile>

namespace kto {

namespace {

QString withoutAclExtension(const QString &name) {
    return name.endsWith(QLatin1String(".acl"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

QString lastPart(const QString &path) {
    const qsizetype at = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(at + 1);
}

} // namespace

QString AclProjectCreation::newProjectPath(const QString &chosenPath) {
    return chosenPath.toLower().endsWith(QLatin1String(".acl")) ? chosenPath : chosenPath + QStringLiteral(".ACL");
}

bool AclProjectCreation::createProjectFile(const QString &path, QString *error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("@ACL1800\n") != 9 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString AclProjectCreation::projectNameFromFileName(const QString &fileName) {
    const QString name = lastPart(fileName);
    if (name.endsWith(QLatin1String(".acl"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}

QString AclProjectCreation::projectNameFromPath(const QString &path) { return withoutAclExtension(lastPart(path)); }

QString AclProjectCreation::formatProjectName(const QString &storedName) {
    return withoutAclExtension(lastPart(storedName));
}

} // namespace kto
