#include "model/config_text.h"

namespace kto {

QStringList splitCommaList(const QString &text) {
    QStringList items;
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QString segmentAt(const QStringList &segments, qsizetype index) {
    return index < segments.size() ? segments.at(index) : QString();
}

QString flagText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

bool flagOnUnlessOff(const QString &text) {
    const QString word = text.trimmed();
    return word != QLatin1String("0") && word.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

} // namespace kto
