#pragma once

#include "project/project_file_lock.h"
#include "project/result_row.h"

#include <QString>
#include <optional>
#include <memory>

namespace kto {

class DuckDbManager;

// Another project file attached to the open project for the length of one copy. The file is attached
// read-only and only when it exists, so an attach can neither create a file nor change the source;
// whatever ends the copy (success, a failure, a cancel) leaves the alias free again. A project that
// another process of ours has open is refused, as opening it would be.
class AttachedProject {
public:
    // Throws std::runtime_error "<missingMessage><path>" when no file is there, and the engine's error when
    // the attach fails (nothing is attached then), ProjectInUseException while another process has it open.
    AttachedProject(DuckDbManager &manager, const QString &path, const QString &alias,
                    const QString &missingMessage = QStringLiteral("Source Korvel project not found: "));
    ~AttachedProject();
    AttachedProject(const AttachedProject &) = delete;
    AttachedProject &operator=(const AttachedProject &) = delete;

    // The schema-qualified name of a table of the attached file's main schema, quoted.
    QString table(const QString &tableName) const;
    // The kto_meta table of the attached file, such as "src_kto.kto_meta.flows".
    QString metaTable(const QString &name) const;
    const QString &alias() const { return alias_; }
    // The creation record the attached project keeps of its table (its own columns, as many as it has); none
    // when it keeps none.
    std::optional<ResultRow> tableRecord(const QString &tableName) const;
    // Whether that record says the table's values came from a file of the application's settings: a copy of it is one
    // too.
    bool tableFromSettingsFile(const QString &tableName) const;
    // Detaches now; a failure is raised, and the destructor does not try again.
    void detach();

    // The path as it is written into an ATTACH statement: cleaned, with "/" separators.
    static QString attachPath(const QString &path);

private:
    DuckDbManager &manager_;
    QString alias_;
    std::unique_ptr<ProjectFileLock> readLock_; // let go after the detach
    bool attached_ = false;
};

} // namespace kto
