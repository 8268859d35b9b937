#pragma once

// Creating, naming and recognising ACL project files for the project dialogs and the recent list.

#include <QString>

namespace kto {

class AclProjectCreation {
public:
    // The chosen path with ".ACL" appended unless it already ends ".acl" in any case.
    static QString newProjectPath(const QString &chosenPath);
    // Writes exactly "@ACL1800" and a line feed, replacing what was there; false with `error` set on
    // failure. The caller asks before replacing an existing file.
    static bool createProjectFile(const QString &path, QString *error = nullptr);
    // A picked file: its name without ".acl" (any case), else without its last extension.
    static QString projectNameFromFileName(const QString &fileName);
    // A recent entry: the part after the last "\" (or "/"), without a final ".acl" in any case.
    static QString projectNameFromPath(const QString &path);
    // The recent list's display name of a stored name.
    static QString formatProjectName(const QString &storedName);
};

} // namespace kto
