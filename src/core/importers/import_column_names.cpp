#include "importers/import_column_names.h"

#include <QHash>
#include <QSet>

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
    QSet<QString> used;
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
        // A suffixed name can meet a header that already reads so ("Amount", "Amount_2", "Amount"): count
        // on until the name is free, ignoring case as the engine does.
        int &count = seen[cleaned.toLower()];
        QString unique = cleaned;
        while (used.contains(unique.toLower()))
            unique = cleaned + QLatin1Char('_') + QString::number(++count + 1);
        used.insert(unique.toLower());
        out.append(unique);
    }
    return out;
}

} // namespace kto
