#include "shell/project_file_service.h"

namespace kto {

bool ProjectFileService::isWalReplayError(const QString &error) {
    const QString text = error.toLower();
    if (text.contains(QStringLiteral("replaying wal")))
        return true;
    return text.contains(QStringLiteral(".wal")) &&
           (text.contains(QStringLiteral("internal error")) || text.contains(QStringLiteral("internal exception")) ||
            text.contains(QStringLiteral("getdefaultdatabase")));
}

} // namespace kto
