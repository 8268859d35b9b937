#pragma once

#include <QString>

namespace kto {

class DuckDbManager;

// Copies one table of an ACL project into a table of the open project database.
class ImportFromAclHelper {
public:
    // Decodes the whole data file and replaces `targetTableName` with its records in one transaction,
    // then writes the command log row. Returns the number of rows; throws std::runtime_error with the
    // user's message when the project, table, data file or records are missing, or the engine's error.
    // `ktoDatabasePath` empty: the manager's open project.
    static qint64 importSingleAclTableToKto(DuckDbManager &manager, const QString &source,
                                            const QString &targetTableName, const QString &aclProjectPath,
                                            const QString &aclTableName, const QString &ktoDatabasePath = {});
};

} // namespace kto
