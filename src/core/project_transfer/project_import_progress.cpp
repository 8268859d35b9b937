#include "project_transfer/project_import_progress.h"

namespace kto {

QString resolveNameConflict(const QString &name, const QStringList &existing, int firstSuffix) {
    if (!existing.contains(name))
        return name;
    for (int n = firstSuffix;; ++n) {
        QString candidate = name + QLatin1Char('_') + QString::number(n);
        if (!existing.contains(candidate))
            return candidate;
    }
}

void throwIfImportCancelled(const AclImportCancelToken *token) {
    if (token && token->isCancelled())
        throw AclImportCanceledException();
}

void reportImportProgress(const AclImportCancelToken *token, const AclImportProgressCallback &callback,
                          const AclToKtoTableImportProgress &progress) {
    throwIfImportCancelled(token);
    if (callback)
        callback(progress);
    throwIfImportCancelled(token);
}

} // namespace kto
