#include "importers/import_column_names.h"

#include <QHash>

namespace kto {

namespace {

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

QStringList sanitizeImportColumnNames(const QStringList &names) {
    QStringList out;
    out.reserve(names.size());
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString fallback = QStringLiteral("Column_") + QString::number(i + 1);
        QString name = names[i].trimmed();
        if (name.isEmpty())
            name = fallback;
        QString cleaned;
        cleaned.reserve(name.size());
        for (QChar c : std::as_const(name)) {
            const QChar put = isNameChar(c) ? c : QLatin1Char('_');
            if (put == QLatin1Char('_') && cleaned.endsWith(QLatin1Char('_')))
                continue;
            cleaned.append(put);
        }
        while (cleaned.startsWith(QLatin1Char('_')))
            cleaned.remove(0, 1);
        while (cleaned.endsWith(QLatin1Char('_')))
            cleaned.chop(1);
        if (cleaned.isEmpty())
            cleaned = fallback;
        if (cleaned.front().isDigit() && cleaned.front().unicode() < 128)
            cleaned.prepend(QStringLiteral("c_"));
        const int count = ++seen[cleaned.toLower()];
        out.append(count == 1 ? cleaned : cleaned + QLatin1Char('_') + QString::number(count));
    }
    return out;
}

} // namespace kto
