#include "sqlgen/join_output_names.h"

namespace kto {

QString joinSecondaryOutputName(const QString &name, const QStringList &taken) {
    if (!taken.contains(name, Qt::CaseInsensitive))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = name + QString::number(n);
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

} // namespace kto
