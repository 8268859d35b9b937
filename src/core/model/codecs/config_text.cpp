/*
 * Gives the configuration codecs their small shared steps: splitting lists and segments, reading
 * and writing flags, turning JSON into text and reading typed values out of a JSON object. The
 * strict readers share one lookup and differ only in the kind they accept and the type they
 * return. The lenient helpers answer odd input with a default, while the strict ones throw.
 * Nothing here keeps state between calls.
 */
#include "model/codecs/config_text.h"

#include <stdexcept>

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

// Only the upper bound is checked, so the index must not be negative.
QString segmentAt(const QStringList &segments, qsizetype index) {
    return index < segments.size() ? segments.at(index) : QString();
}

QString flagText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// An empty or unknown text counts as on; " FALSE " is off after trimming and lowering.
bool flagOnUnlessOff(const QString &text) {
    const QString word = text.trimmed().toLower();
    return word != QLatin1String("0") && word != QLatin1String("false");
}

bool isOneOf(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (text == QLatin1String(w))
            return true;
    return false;
}

// The indent of -1 keeps the JSON on one line, and the replace handler stops dump from throwing on
// invalid UTF-8.
QString compactJson(const Json &value) { return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

QString jsonTextForm(const Json &value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return compactJson(value);
}

namespace {

// The value under key, or null when absent; throws when it is neither null nor accepted.
template <typename Accept>
const Json *strictValue(const Json &object, const char *key, Accept accept) {
    if (!object.is_object())
        throw std::invalid_argument("not an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!accept(*it))
        throw std::invalid_argument(std::string("wrong kind of value under ") + key);
    // The pointer leads into the caller's object, so it must be used while that object lives
    // unchanged; the readers below copy the value out at once.
    return &*it;
}

} // namespace

std::optional<QString> strictString(const Json &object, const char *key) {
    const Json *v = strictValue(object, key, [](const Json &j) { return j.is_string(); });
    return v ? std::optional(fromStd(v->get<std::string>())) : std::nullopt;
}

std::optional<bool> strictBool(const Json &object, const char *key) {
    const Json *v = strictValue(object, key, [](const Json &j) { return j.is_boolean(); });
    return v ? std::optional(v->get<bool>()) : std::nullopt;
}

// A number written as 3.0 is held as floating point and is refused here, though strictNumber takes
// it.
std::optional<qint64> strictInt(const Json &object, const char *key) {
    const Json *v = strictValue(object, key, [](const Json &j) { return j.is_number_integer(); });
    return v ? std::optional(v->get<qint64>()) : std::nullopt;
}

std::optional<double> strictNumber(const Json &object, const char *key) {
    const Json *v = strictValue(object, key, [](const Json &j) { return j.is_number(); });
    return v ? std::optional(v->get<double>()) : std::nullopt;
}

// Names are tried in order, and for each name the separators in the order given, so the first
// clash found decides the message.
QString separatorProblem(const QStringList &names, const QString &separators) {
    for (const QString &name : names)
        for (const QChar c : separators)
            if (name.contains(c)) {
                const QString shown =
                    c == QLatin1Char(' ') ? QStringLiteral("a blank") : QLatin1Char('"') + c + QLatin1Char('"');
                // Both values go into one arg call, so a name that itself contains "%2" is not
                // filled in a second time.
                return QStringLiteral("The name \"%1\" cannot be saved in this configuration because it contains %2.")
                    .arg(name, shown);
            }
    return {};
}

} // namespace kto
