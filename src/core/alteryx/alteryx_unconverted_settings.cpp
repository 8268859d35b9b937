#include "alteryx/alteryx_unconverted_settings.h"

#include <QXmlStreamReader>

namespace kto::alteryx_config {

namespace {

constexpr qsizetype kShownTextChars = 60;

struct Element {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;        // its own, without that of the elements inside it
    bool passed = false; // look-only, or read with all it holds, itself or an element around it
};

bool isDefaultValue(const QString &value) {
    const QString lower = value.trimmed().toLower();
    return lower.isEmpty() || lower == QLatin1String("false") || lower == QLatin1String("0");
}

bool covered(const ReadSettings &read, const QString &element, const QString &attribute, const QString &value) {
    const QString key = element + u'@' + attribute;
    return read.read.contains(key) || read.read.contains(QStringLiteral("*@") + attribute) ||
           read.carried.value(key).contains(value.trimmed().toLower());
}

QString shownText(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.size() > kShownTextChars ? trimmed.left(kShownTextChars) + QStringLiteral("…") : trimmed;
}

// The element with what of it is not carried; a field or name it is of stays beside an attribute, so that
// the setting can be found.
std::optional<QString> notCarried(const Element &element, const ReadSettings &read) {
    if (element.passed)
        return std::nullopt;
    const QString lower = element.name.toLower();
    QStringList attributes;
    for (const auto &[name, value] : element.attributes) {
        const QString attribute = name.toLower();
        // An element's connection names the anchor it is of, no value of its own.
        if (attribute == QLatin1String("connection") || attribute == QLatin1String("outputconnection") ||
            lookOnlyNames().contains(attribute) || isDefaultValue(value) || covered(read, lower, attribute, value))
            continue;
        attributes.append(name + QStringLiteral("=\"") + value + u'"');
    }
    const bool text = !isDefaultValue(element.text) && !covered(read, lower, kText, element.text);
    if (attributes.isEmpty() && !text)
        return std::nullopt;
    if (!attributes.isEmpty())
        for (const auto &[name, value] : element.attributes)
            if (const QString attribute = name.toLower();
                (attribute == QLatin1String("field") || attribute == QLatin1String("name")) &&
                !attributes.contains(name + QStringLiteral("=\"") + value + u'"')) {
                attributes.prepend(name + QStringLiteral("=\"") + value + u'"');
                break;
            }
    QString shown = u'<' + element.name;
    for (const QString &attribute : attributes)
        shown += u' ' + attribute;
    shown += u'>';
    if (text)
        shown += shownText(element.text) + QStringLiteral("</") + element.name + u'>';
    return shown;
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
    if (!config)
        return {};
    QXmlStreamReader reader(QStringLiteral("<root>") + *config + QStringLiteral("</root>"));
    QList<Element> found;  // in document order
    QList<qsizetype> open; // the indexes of the open elements inside the configuration
    int depth = 0;
    bool inConfiguration = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.name().toString();
            if (depth == 2)
                inConfiguration = name == QLatin1String("Configuration");
            if (!inConfiguration || depth < 3)
                continue;
            Element element{name};
            const QString lower = name.toLower();
            element.passed = (!open.isEmpty() && found.at(open.last()).passed) || lookOnlyNames().contains(lower) ||
                             read.read.contains(lower);
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            open.append(found.size());
            found.append(element);
        } else if (token == QXmlStreamReader::EndElement) {
            if (inConfiguration && depth >= 3)
                open.removeLast();
            --depth;
        } else if (token == QXmlStreamReader::Characters && !open.isEmpty()) {
            found[open.last()].text += reader.text();
        }
    }
    if (reader.hasError())
        return {};
    QStringList settings;
    for (const Element &element : found)
        if (const auto shown = notCarried(element, read))
            settings.append(*shown);
    return settings;
}

} // namespace kto::alteryx_config
