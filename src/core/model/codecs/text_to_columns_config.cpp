#include "model/codecs/text_to_columns_config.h"

#include "model/codecs/config_text.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace kto {

namespace {

using Preset = TextToColumnsDelimiterPreset;

const std::pair<const char *, Preset> kPresetWords[] = {
    {"comma", Preset::comma}, {"tab", Preset::tab},     {"space", Preset::space},  {"semicolon", Preset::semicolon},
    {"pipe", Preset::pipe},   {"colon", Preset::colon}, {"custom", Preset::custom}};

// The inverse of URI-component encoding: none when a "%" is not followed by two hex digits or the bytes
// are not UTF-8.
std::optional<QString> decodeUriComponent(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        bool ok = false;
        const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
        if (!ok || i + 2 >= utf8.size() || !isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(utf8[i + 2])))
            return std::nullopt;
        bytes.append(static_cast<char>(value));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString encodeUriComponent(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()")); }

// The whole-number value of a count text, saturated beyond the int range; none when it is no whole number.
std::optional<qint64> wholeNumber(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        return value;
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

} // namespace

TextToColumnsConfig::TextToColumnsConfig(QString sourceField, QString suffix, Preset delimiterPreset,
                                         QString customDelimiter, QString numColumnsRaw, QString nameRoot)
    : sourceField_(std::move(sourceField)), suffix_(std::move(suffix)), delimiterPreset_(delimiterPreset),
      customDelimiter_(std::move(customDelimiter)), numColumnsRaw_(std::move(numColumnsRaw)),
      nameRoot_(std::move(nameRoot)) {}

TextToColumnsConfig TextToColumnsConfig::parse(const QString &text) {
    if (text.isEmpty())
        return {};
    const QStringList s = text.split(QLatin1Char('|'));
    const QString count = s.value(3);
    const QString delimiter = s.value(5);
    return TextToColumnsConfig(s.value(0), s.size() > 1 ? s[1] : QStringLiteral("_"), parsePreset(s.value(2)),
                               decodeUriComponent(delimiter).value_or(delimiter),
                               count.isEmpty() ? QStringLiteral("3") : count, s.value(4));
}

QString TextToColumnsConfig::encode() const {
    return QStringList{sourceField_.trimmed(),       suffix_,
                       presetWord(delimiterPreset_), numColumnsRaw_.trimmed(),
                       nameRoot_.trimmed(),          encodeUriComponent(customDelimiter_)}
        .join(QLatin1Char('|'));
}

Preset TextToColumnsConfig::parsePreset(const QString &word) {
    return enumFromWord(word,
                        {{"tab", Preset::tab},
                         {"space", Preset::space},
                         {"semicolon", Preset::semicolon},
                         {"pipe", Preset::pipe},
                         {"colon", Preset::colon},
                         {"custom", Preset::custom}},
                        Preset::comma);
}

QString TextToColumnsConfig::presetWord(Preset preset) {
    for (const auto &[word, value] : kPresetWords)
        if (value == preset)
            return QLatin1String(word);
    return QStringLiteral("comma");
}

Preset TextToColumnsConfig::presetForDelimiter(const QString &delimiter) {
    const std::pair<const char *, Preset> characters[] = {{",", Preset::comma}, {"\t", Preset::tab},
                                                          {" ", Preset::space}, {";", Preset::semicolon},
                                                          {"|", Preset::pipe},  {":", Preset::colon}};
    for (const auto &[character, preset] : characters)
        if (delimiter == QLatin1String(character))
            return preset;
    return Preset::custom;
}

TextToColumnsConfig TextToColumnsConfig::withNumColumns(const QString &customDelimiter, const QString &nameRoot,
                                                        int numColumns, Preset preset, const QString &sourceField,
                                                        const QString &suffix) {
    return TextToColumnsConfig(sourceField, suffix, preset, customDelimiter,
                               QString::number(std::clamp(numColumns, 1, 20)), nameRoot);
}

const QRegularExpression &TextToColumnsConfig::variablePlaceholder() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{[^}]+\\}\\}"));
    return pattern;
}

bool TextToColumnsConfig::hasVariablePlaceholder(const QString &text) {
    return variablePlaceholder().match(text).hasMatch();
}

int TextToColumnsConfig::numColumns() const {
    const QString count = numColumnsRaw_.trimmed();
    if (hasVariablePlaceholder(count))
        return 20;
    return static_cast<int>(std::clamp<qint64>(wholeNumber(count).value_or(3), 1, 20));
}

bool TextToColumnsConfig::numColumnsIsVariable() const { return hasVariablePlaceholder(numColumnsRaw_); }
bool TextToColumnsConfig::suffixIsVariable() const { return hasVariablePlaceholder(suffix_); }
QString TextToColumnsConfig::schemaSuffix() const { return suffixIsVariable() ? QStringLiteral("_") : suffix_; }

QString TextToColumnsConfig::effectiveNameRoot() const {
    const QString root = nameRoot_.trimmed();
    return root.isEmpty() ? sourceField_.trimmed() : root;
}

QString TextToColumnsConfig::delimiter() const {
    switch (delimiterPreset_) {
    case TextToColumnsDelimiterPreset::comma: return QStringLiteral(",");
    case TextToColumnsDelimiterPreset::tab: return QStringLiteral("\t");
    case TextToColumnsDelimiterPreset::space: return QStringLiteral(" ");
    case TextToColumnsDelimiterPreset::semicolon: return QStringLiteral(";");
    case TextToColumnsDelimiterPreset::pipe: return QStringLiteral("|");
    case TextToColumnsDelimiterPreset::colon: return QStringLiteral(":");
    case TextToColumnsDelimiterPreset::custom: break;
    }
    return customDelimiter_;
}

QStringList TextToColumnsConfig::outputColumnNames() const {
    QStringList names;
    for (int i = 1; i <= numColumns(); ++i)
        names.append(effectiveNameRoot() + schemaSuffix() + QString::number(i));
    return names;
}

bool TextToColumnsConfig::isComplete() const {
    if (sourceField_.trimmed().isEmpty())
        return false;
    const QString count = numColumnsRaw_.trimmed();
    if (!hasVariablePlaceholder(count)) {
        const auto value = wholeNumber(count);
        if (!value || *value < 1 || *value > 20)
            return false;
    }
    return delimiterPreset_ != Preset::custom || !customDelimiter_.isEmpty();
}

QString TextToColumnsConfig::storageProblem() const {
    return separatorProblem({sourceField_, suffix_, numColumnsRaw_, nameRoot_}, QStringLiteral("|"));
}

} // namespace kto
