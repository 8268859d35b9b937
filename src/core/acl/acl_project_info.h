#pragma once

// What the project information and table properties dialogs show of an ACL project and one table.

#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

struct AclProjectCounts {
    int tables = 0; // without the per-task working tables
    int scripts = 0;
    int flows = 0;
};

struct AclTableProperties {
    QString tableName;
    std::optional<QString> location;   // the data file, when it exists
    std::optional<qint64> sizeBytes;   // its length
    std::optional<qint64> recordCount; // from the decoder; none when it cannot tell
    QList<AclField> fields;
};

class AclProjectInfo {
public:
    // None when no file exists at the path.
    static std::optional<AclProjectCounts> countProject(const QString &projectPath);
    // False for "task" or "t_temp_task" followed by a digit, in any case.
    static bool isCountedTable(const QString &name);
    static AclTableProperties tableProperties(const QString &projectPath, const QString &tableName);
    // The records the data file would give the table, read by its layout; none when it cannot tell.
    static std::optional<qint64> recordCountOf(const QString &projectPath, const QString &tableName,
                                               const QString &dataFile);

    // "1023 B", "1.50 KB", "1.00 MB", "1.00 GB".
    static QString formatFileSize(qint64 bytes);
    // "1,234,567", or "Unable to determine".
    static QString formatRecordCount(std::optional<qint64> count);
    // "PACKED (position: 21, length: 6, 2 decimals)", and "\n    Formula: ..." for a computed field.
    static QString fieldDescription(const AclField &field);
};

} // namespace kto
