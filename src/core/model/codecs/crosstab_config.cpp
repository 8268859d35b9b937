/*
 * Converts a crosstab configuration between its text and its parts: row fields, column fields,
 * value specs and a presort flag, separated by "|". Parsing cuts the text into segments, then the
 * value segment into tokens, then each token into field, method and an optional argument. Unknown
 * methods and unusable arguments fall back to defaults, so reading does not reject a text. Of the
 * two encoders, one writes bare value field names and the other writes each spec with its method.
 * One word table serves both directions.
 */
#include "model/codecs/crosstab_config.h"

#include "model/codecs/config_text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace kto {

namespace {

struct MethodWord {
    const char *word;
    CrosstabAggMethod method;
};

// Order matters: writing takes the first word listed for a method, so avg is written "avg" though
// "average" is read too. Words must be lower case, because the lookup lowers its input before
// comparing.
constexpr MethodWord kMethodWords[] = {
    {"sum", CrosstabAggMethod::sum},
    {"avg", CrosstabAggMethod::avg},
    {"average", CrosstabAggMethod::avg},
    {"count", CrosstabAggMethod::count},
    {"min", CrosstabAggMethod::min},
    {"max", CrosstabAggMethod::max},
    {"concat", CrosstabAggMethod::concat},
    {"concatenate", CrosstabAggMethod::concat},
    {"first", CrosstabAggMethod::first},
    {"last", CrosstabAggMethod::last},
    {"countall", CrosstabAggMethod::countAll},
    {"countdistinct", CrosstabAggMethod::countDistinct},
    {"countdistinctnonnull", CrosstabAggMethod::countDistinctNonNull},
    {"countnull", CrosstabAggMethod::countNull},
    {"countblank", CrosstabAggMethod::countBlank},
    {"countnonblank", CrosstabAggMethod::countNonBlank},
    {"median", CrosstabAggMethod::median},
    {"mode", CrosstabAggMethod::mode},
    {"percentile", CrosstabAggMethod::percentile},
    {"longest", CrosstabAggMethod::longest},
    {"shortest", CrosstabAggMethod::shortest},
    {"stddev", CrosstabAggMethod::stdDev},
    {"variance", CrosstabAggMethod::variance},
};

// encodeURIComponent: everything but letters, digits and -_.!~*'() is percent-encoded as UTF-8.
QString encodeUriComponent(const QString &text) {
    // The encoded text is pure ASCII and holds no ";", "|", ":" or ",", so a concat separator made
    // of these cannot break the surrounding format: ";" becomes "%3B".
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// decodeURIComponent; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> decodeUriComponent(const QString &text) {
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (text.contains(badEscape))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// An empty text means a comma. Text without "%" is taken literally, and so is text that cannot be
// decoded, such as "50%".
QString decodeSeparator(const QString &text) {
    if (text.isEmpty())
        return QStringLiteral(",");
    if (!text.contains(QLatin1Char('%')))
        return text;
    return decodeUriComponent(text).value_or(text);
}

} // namespace

QString crosstabAggMethodWord(CrosstabAggMethod method) {
    for (const MethodWord &entry : kMethodWords)
        if (entry.method == method)
            return QString::fromLatin1(entry.word);
    return QStringLiteral("sum");
}

std::optional<CrosstabAggMethod> tryParseCrosstabAggMethod(const QString &word) {
    const QString key = word.trimmed().toLower();
    for (const MethodWord &entry : kMethodWords)
        if (key == QLatin1String(entry.word))
            return entry.method;
    return std::nullopt;
}

CrosstabAggSpec::CrosstabAggSpec(const QString &fieldName, CrosstabAggMethod method, const QString &separator,
                                 double percent)
    : fieldName_(fieldName), method_(method), separator_(separator), percent_(percent) {}

// Reads "field", "field:method" or "field:method:argument". Only percentile and concat use the
// argument; for other methods it is ignored. An unknown method becomes sum.
CrosstabAggSpec CrosstabAggSpec::parseToken(const QString &token) {
    const QString text = token.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return CrosstabAggSpec(text);
    const QString field = text.left(colon).trimmed();
    // Only the first colon ends the field name, so a field name that contains a colon does not
    // survive.
    const QString rest = text.mid(colon + 1);
    const qsizetype second = rest.indexOf(QLatin1Char(':'));
    if (second < 0)
        return CrosstabAggSpec(field, tryParseCrosstabAggMethod(rest).value_or(CrosstabAggMethod::sum));
    const CrosstabAggMethod method = tryParseCrosstabAggMethod(rest.left(second)).value_or(CrosstabAggMethod::sum);
    if (method == CrosstabAggMethod::percentile) {
        bool ok = false;
        const double percent = rest.mid(second + 1).trimmed().toDouble(&ok);
        // An unreadable percent or one outside 0 to 100 becomes 50: "Amount:percentile:95" gives
        // 95, "Amount:percentile:120" gives 50.
        return CrosstabAggSpec(field, method, QStringLiteral(","), ok && percent >= 0 && percent <= 100 ? percent : 50);
    }
    if (method != CrosstabAggMethod::concat)
        return CrosstabAggSpec(field, method);
    // Everything after the second colon belongs to the separator, so further colons stay in it.
    // The token was trimmed above, so a raw blank at its end is gone, while the "%20" that encode
    // writes survives.
    return CrosstabAggSpec(field, method, decodeSeparator(rest.mid(second + 1)));
}

QString CrosstabAggSpec::encode() const {
    if (method_ == CrosstabAggMethod::concat)
        return fieldName_ + QStringLiteral(":concat:") + encodeUriComponent(separator_);
    if (method_ == CrosstabAggMethod::percentile)
        return fieldName_ + QStringLiteral(":percentile:") + QString::number(percent_);
    return fieldName_ + QLatin1Char(':') + crosstabAggMethodWord(method_);
}

// The field name and the percent are carried over, so switching from percentile to another method
// and back keeps the percent.
CrosstabAggSpec CrosstabAggSpec::copyWith(std::optional<CrosstabAggMethod> method,
                                          const std::optional<QString> &separator) const {
    return CrosstabAggSpec(fieldName_, method.value_or(method_), separator.value_or(separator_), percent_);
}

// The alias uses the written word, so a spec read as "Amount:average" gives "Amount_avg".
QString crosstabAggAlias(const CrosstabAggSpec &spec) {
    return spec.fieldName() + QLatin1Char('_') + crosstabAggMethodWord(spec.method());
}

CrosstabConfig::CrosstabConfig(QStringList rowFields, QStringList columnFields, QList<CrosstabAggSpec> valueSpecs,
                               bool presort)
    : rowFields_(std::move(rowFields)), columnFields_(std::move(columnFields)), valueSpecs_(std::move(valueSpecs)),
      presort_(presort) {}

QStringList CrosstabConfig::valueFieldNames() const { return valueSpecFieldNames(valueSpecs_); }

CrosstabConfig CrosstabConfig::parse(const QString &text) {
    if (text.isEmpty())
        return {};
    const QStringList segments = text.split(QLatin1Char('|'));
    // Missing segments read as empty lists. Presort is on when the fourth segment is absent and
    // off only for "0" or "false", as in "Region|Month|Amount:sum|0".
    return CrosstabConfig(splitCommaList(segmentAt(segments, 0)), splitCommaList(segmentAt(segments, 1)),
                          parseValueSpecs(segmentAt(segments, 2)),
                          segments.size() < 4 || flagOnUnlessOff(segments.at(3)));
}

QList<CrosstabAggSpec> CrosstabConfig::parseValueSpecs(const QString &segment) {
    // The old comma form with methods, where a bare name is a sum ("Amount:avg,Amount:max,Qty"); anything
    // else holding ":" without ";" is one token, so that a concat separator that is itself a comma stays in
    // one piece.
    static const QRegularExpression oldMethodList(
        QStringLiteral("^[^;:,]+(:(%1))?(,[^;:,]+(:(%1))?)*$")
            .arg(QStringLiteral("sum|avg|average|count|min|max|first|last|countall|countdistinct|countdistinctnonnull|"
                                "countnull|countblank|countnonblank|median|mode|longest|shortest|stddev|variance")),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern leaves out concat, concatenate and percentile, which may carry an argument. A
    // new method without an argument must be added there as well as to the word table, or
    // "A:newword,B" would stay one token and be read as a sum of A alone.
    const QString text = segment.trimmed();
    if (text.isEmpty())
        return {};
    QStringList tokens;
    // The semicolon is tested first because it marks the current form, in which commas do not
    // separate tokens. "Amount:avg,Qty" matches the old form and gives two tokens, while
    // "Name:concat:," stays whole.
    if (text.contains(QLatin1Char(';')))
        tokens = text.split(QLatin1Char(';'));
    else if (text.contains(QLatin1Char(':')) && !oldMethodList.match(text).hasMatch())
        tokens = {text};
    else
        tokens = text.split(QLatin1Char(','));
    QList<CrosstabAggSpec> specs;
    for (const QString &token : tokens) {
        CrosstabAggSpec spec = CrosstabAggSpec::parseToken(token);
        // Tokens without a field name are dropped, such as the empty one after a trailing
        // semicolon.
        if (!spec.fieldName().isEmpty())
            specs.append(spec);
    }
    return specs;
}

// A single spec is written without a semicolon and still reads back as one token, because a comma
// in a concat separator is written as "%2C".
QString encodeValueSpecsWithMethods(const QList<CrosstabAggSpec> &specs) {
    QStringList tokens;
    for (const CrosstabAggSpec &spec : specs)
        tokens.append(spec.encode());
    return tokens.join(QLatin1Char(';'));
}

// Order and repeats are kept: a field aggregated twice is listed twice.
QStringList valueSpecFieldNames(const QList<CrosstabAggSpec> &specs) {
    QStringList names;
    for (const CrosstabAggSpec &spec : specs)
        if (!spec.fieldName().isEmpty())
            names.append(spec.fieldName());
    return names;
}

// Methods are left out, giving for example "Region|Month|Amount,Qty". Names are written unescaped,
// so they must not contain "," or "|".
QString CrosstabConfig::encode() const {
    return QStringList{rowFields_.join(QLatin1Char(',')), columnFields_.join(QLatin1Char(',')),
                       valueFieldNames().join(QLatin1Char(','))}
        .join(QLatin1Char('|'));
}

// Names must also be free of ":" and ";" here, since these divide the value segment, as in
// "Region|Month|Amount:avg;Qty:sum".
QString CrosstabConfig::encodeWithMethods() const {
    return QStringList{rowFields_.join(QLatin1Char(',')), columnFields_.join(QLatin1Char(',')),
                       encodeValueSpecsWithMethods(valueSpecs_)}
        .join(QLatin1Char('|'));
}

} // namespace kto
