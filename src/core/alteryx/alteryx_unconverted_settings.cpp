#include "alteryx/alteryx_unconverted_settings.h"


namespace kto::alteryx_config {

namespace {

constexpr qsizetype kShownTextChars = 60;

bool isDefaultValue(const QString &value) {
    const QString lower = value.trimmed().toLower();
    return lower.isEmpty() || lower == QLatin1String("false") || lower == QLatin1String("0");
}

bool covered(const ReadSettings &read, const Element *element, const QString &attribute, const QString &value) {
    const QString key = element->name().toLower() + u'@' + attribute;
    return read.marked.contains(markKey(element, attribute)) || read.read.contains(key) ||
           read.carried.value(key).contains(value.trimmed().toLower());
}

// A mapping that read any of an element knows the element: what else it carries is a setting whatever its
// value, a false one too.
bool markedAnywhere(const ReadSettings &read, const Element *element) {
    if (read.marked.contains(markKey(element, kText)))
        return true;
    for (const auto &[name, value] : element->writtenAttributes())
        if (read.marked.contains(markKey(element, name.toLower())))
            return true;
    return false;
}

QString shownText(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.size() > kShownTextChars ? trimmed.left(kShownTextChars) + QStringLiteral("…") : trimmed;
}

// The element with what of it is not carried; a field or name it is of stays beside an attribute, so that
// the setting can be found.
std::optional<QString> notCarried(const Element *element, const ReadSettings &read) {
    const bool known = markedAnywhere(read, element);
    const auto unset = [&](const QString &value) { return known ? value.trimmed().isEmpty() : isDefaultValue(value); };
    QStringList attributes;
    for (const auto &[name, value] : element->writtenAttributes()) {
        const QString attribute = name.toLower();
        // An element's connection names the anchor it is of, no value of its own.
        if (attribute == QLatin1String("connection") || attribute == QLatin1String("outputconnection") ||
            lookOnlyNames().contains(attribute) || unset(value) || covered(read, element, attribute, value))
            continue;
        attributes.append(name + QStringLiteral("=\"") + value + u'"');
    }
    const QString &text = element->ownText();
    const bool textLeft = !unset(text) && !covered(read, element, kText, text);
    if (attributes.isEmpty() && !textLeft)
        return std::nullopt;
    // A field or name it is of stays beside what is left of it, so that the setting can be found.
    for (const auto &[name, value] : element->writtenAttributes())
        if (const QString attribute = name.toLower();
            (attribute == QLatin1String("field") || attribute == QLatin1String("name")) &&
            !attributes.contains(name + QStringLiteral("=\"") + value + u'"')) {
            attributes.prepend(name + QStringLiteral("=\"") + value + u'"');
            break;
        }
    QString shown = u'<' + element->name();
    for (const QString &attribute : attributes)
        shown += u' ' + attribute;
    shown += u'>';
    if (textLeft)
        shown += shownText(text) + QStringLiteral("</") + element->name() + u'>';
    return shown;
}

// Every element inside one, in document order, with what of it is not carried; an element read with all it
// holds, or only of the look, passes with what is inside it.
void collectNotCarried(const Element *element, const ReadSettings &read, QStringList &settings) {
    for (const Element *child : element->children()) {
        const QString lower = child->name().toLower();
        if (lookOnlyNames().contains(lower) || read.read.contains(lower) || read.marked.contains(markKey(child, {})))
            continue;
        if (const auto shown = notCarried(child, read))
            settings.append(*shown);
        collectNotCarried(child, read, settings);
    }
}

} // namespace

const QSet<QString> &lookOnlyNames() {
    static const QSet<QString> names{
        QStringLiteral("annotation"), QStringLiteral("position"),    QStringLiteral("defaultannotationtext"),
        QStringLiteral("color"),      QStringLiteral("colour"),      QStringLiteral("colors"),
        QStringLiteral("font"),       QStringLiteral("style"),       QStringLiteral("layout"),
        QStringLiteral("preview"),    QStringLiteral("showpreview"), QStringLiteral("browseconfig"),
        QStringLiteral("guisettings")};
    return names;
}

QStringList unconvertedSettings(const std::optional<QString> &config, const ReadSettings &read) {
    const auto tree = treeOf(config);
    QStringList settings;
    if (!tree)
        return settings;
    for (const Element *configuration : tree->children(QStringLiteral("Configuration")))
        if (configuration->name() == QLatin1String("Configuration"))
            collectNotCarried(configuration, read, settings);
    return settings;
}

} // namespace kto::alteryx_config
