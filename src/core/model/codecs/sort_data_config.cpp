#include "model/codecs/sort_data_config.h"

#include "model/codecs/config_text.h"

#include <QStringList>

namespace kto {

namespace {
constexpr const char *kDictionary = "DICTIONARY";
constexpr const char *kEmptyLowest = "EMPTYLOW";

// Takes the flag word off the end of an entry's words, after its name and direction.
bool takeFlag(QStringList &words, const char *flag) {
    if (words.size() < 3 || words.last().compare(QLatin1String(flag), Qt::CaseInsensitive) != 0)
        return false;
    words.removeLast();
    return true;
}
} // namespace

SortDataConfig SortDataConfig::parse(const QString &text) {
    QList<SortDataEntry> entries;
    if (text.isEmpty())
        return SortDataConfig();
    for (const QString &piece : text.split(QLatin1Char(','))) {
        // Everything after the name is its direction, so that a step can refuse a direction it cannot read.
        QStringList words = piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool emptyLowest = takeFlag(words, kEmptyLowest);
        const bool dictionary = takeFlag(words, kDictionary);
        entries.append({words.value(0), words.size() >= 2 ? words.mid(1).join(QLatin1Char(' ')) : QStringLiteral("ASC"),
                        dictionary, emptyLowest});
    }
    return SortDataConfig(std::move(entries));
}

QString SortDataConfig::encode() const {
    QStringList pieces;
    for (const SortDataEntry &entry : entries_)
        pieces.append(entry.fieldName + QLatin1Char(' ') + entry.direction +
                      (entry.dictionary ? QStringLiteral(" ") + QLatin1String(kDictionary) : QString()) +
                      (entry.emptyLowest ? QStringLiteral(" ") + QLatin1String(kEmptyLowest) : QString()));
    return pieces.join(QLatin1Char(','));
}

QString SortDataConfig::storageProblem() const {
    QStringList words;
    for (const SortDataEntry &entry : entries_)
        words << entry.fieldName << entry.direction;
    return separatorProblem(words, QStringLiteral(", "));
}

} // namespace kto
