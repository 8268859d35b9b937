#pragma once

#include "acl/acl_data_file.h"

#include <QString>
#include <optional>

namespace kto {

struct AclDirectLoad {
    AclDataFile dataFile; // records 0 to 9
    QString dataFilePath; // the file that was decoded
};

// The first records of an ACL table, straight from its data file; what the builder shows when the
// user opens an ACL table's data.
class AclDataFileLoader {
public:
    // None (printed as "ERROR loading data file directly: ...") when the project, the table's data file
    // or its records cannot be had. The table name is matched exactly first, then ignoring case.
    static std::optional<AclDirectLoad> loadDataFileDirectly(const QString &tableName, const QString &aclProjectPath);
};

// The four name lists of the open ACL project, as the builder page shows them.
struct AclProjectLists {
    QStringList tableNames; // without the per-task working tables
    QStringList scriptNames;
    QStringList flowNames;
    QStringList logFileNames;
};

class AclProjectDataLoader {
public:
    // Empty lists for an absent or empty path.
    static AclProjectLists loadAclProjectData(const QString &projectPath);
};

} // namespace kto
