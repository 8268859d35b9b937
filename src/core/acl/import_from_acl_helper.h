#pragma once

#include <QString>
#include <QStringList>

namespace kto {

class DuckDbManager;

// Copies one table of an ACL project into a table of the open project database.
class ImportFromAclHelper {
public:
    // Decodes the whole data file and replaces `targetTableName` with its records in one transaction,
    // then writes the command log row. Returns the number of rows; throws std::runtime_error with the
    // user's message when the project, table, data file or records are missing, when the layout does not fit
    // the data file, or the engine's error. `ktoDatabasePath` empty: the manager's open project. `losses`
    // gets what the import left out: a record cut short at the file's end, values that could not be read,
    // amounts a DOUBLE column holds with other digits. `notes` gets how values were read that the user
    // must know (two-digit years given a century).
    static qint64 importSingleAclTableToKto(DuckDbManager &manager, const QString &source,
                                            const QString &targetTableName, const QString &aclProjectPath,
                                            const QString &aclTableName, const QString &ktoDatabasePath = {},
                                            QStringList *losses = nullptr, QStringList *notes = nullptr);
};

} // namespace kto
