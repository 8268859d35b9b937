#include "model/codecs/unique_config.h"

#include "model/codecs/config_text.h"

namespace kto {

UniqueConfig UniqueConfig::parse(const QString &text) {
    if (text.isEmpty())
        return {};
    const QStringList s = text.split(QLatin1Char('|'));
    return UniqueConfig(splitCommaList(s.value(0)), parseMode(s.value(1)),
                        s.value(2).trimmed() == QLatin1String("input"));
}

UniqueMode UniqueConfig::parseMode(const QString &word) {
    return enumFromWord(word, {{"unique", UniqueMode::uniqueOnly}, {"duplicates", UniqueMode::duplicatesOnly}},
                        UniqueMode::all);
}

QString UniqueConfig::modeWord(UniqueMode mode) {
    switch (mode) {
    case UniqueMode::uniqueOnly: return QStringLiteral("unique");
    case UniqueMode::duplicatesOnly: return QStringLiteral("duplicates");
    case UniqueMode::all: break;
    }
    return QStringLiteral("all");
}

QString UniqueConfig::encode() const {
    return keyFields_.join(QLatin1Char(',')) + QLatin1Char('|') + modeWord(mode_) +
           (inputOrder_ ? QStringLiteral("|input") : QString());
}

QString UniqueConfig::storageProblem() const { return separatorProblem(keyFields_, QStringLiteral("|,")); }

} // namespace kto
