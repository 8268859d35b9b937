#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Copies tables (layout, format line and data file), scripts and flows from one ACL project into
// another, without any database. Each item is copied on its own; a failure ends only that item.
class AclProjectCopy {
public:
    struct Result {
        int tables = 0, scripts = 0, flows = 0;
        QStringList errors; // "Failed to import table "Sales"", ...
    };

    // Throws std::runtime_error "Target file does not exist: <path>" before anything is copied.
    static Result run(const QString &sourcePath, const QString &targetPath, const QStringList &tables,
                      const QStringList &scripts, const QStringList &flows);

    static bool importTable(const QString &sourcePath, const QString &targetPath, const QString &tableName,
                            const QString &newName);
    static bool importScript(const QString &sourcePath, const QString &targetPath, const QString &scriptName,
                             const QString &newName);
    static bool importFlow(const QString &sourcePath, const QString &targetPath, const QString &flowName,
                           const QString &newName);
    // The table's data file in the source project: the path its format line records, else a file named
    // like the table (any case) in the project's folder or below it.
    static std::optional<QString> resolveSourceFilPath(const QString &sourcePath, const QString &tableName);
    // The project file that is there: the path, or with a final ".ac" read as ".ACL"; none when neither.
    static std::optional<QString> existingProjectFile(const QString &path);
};

} // namespace kto
