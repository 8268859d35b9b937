#include "model/codecs/sort_data_config.h"

#include "model/codecs/config_text.h"

#include <QStringList>

namespace kto {

SortDataConfig SortDataConfig::parse(const QString &text) {
    QList<SortDataEntry> entries;
    if (text.isEmpty())
        return SortDataConfig();
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QStringList words = piece.trimmed().split(QLatin1Char(' '));
        entries.append({words[0], words.size() >= 2 ? words[1] : QStringLiteral("ASC")});
    }
    return SortDataConfig(std::move(entries));
}

QString SortDataConfig::encode() const {
    QStringList pieces;
    for (const SortDataEntry &entry : entries_)
        pieces.append(entry.fieldName + QLatin1Char(' ') + entry.direction);
    return pieces.join(QLatin1Char(','));
}

QString SortDataConfig::storageProblem() const {
    QStringList words;
    for (const SortDataEntry &entry : entries_)
        words << entry.fieldName << entry.direction;
    return separatorProblem(words, QStringLiteral(", "));
}

} // namespace kto
