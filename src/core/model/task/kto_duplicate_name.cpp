#include "model/task/kto_duplicate_name.h"

#include <QRegularExpression>
#include <QSet>

namespace kto {

QString nextKtoVersionedDuplicateName(const QString &name, const QStringList &existingNames) {
    QSet<QString> taken;
    for (const QString &existing : existingNames)
        if (!existing.trimmed().isEmpty())
            taken.insert(existing.trimmed());
    static const QRegularExpression versionSuffix(QStringLiteral(" v(\\d+)$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString base = name.trimmed();
    const QRegularExpressionMatch match = versionSuffix.match(base);
    if (match.hasMatch()) {
        base.truncate(match.capturedStart());
        while (!base.isEmpty() && base.back().isSpace())
            base.chop(1);
    }
    if (base.isEmpty())
        base = QStringLiteral("Untitled");
    for (int n = 2; n <= 9999; ++n) {
        QString candidate = base + QStringLiteral(" v") + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
    return base + QStringLiteral(" v10000");
}

} // namespace kto
