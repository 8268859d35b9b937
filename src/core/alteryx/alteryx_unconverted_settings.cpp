#include "alteryx/alteryx_unconverted_settings.h"

#include <QXmlStreamReader>

namespace kto::alteryx_config {

namespace {

constexpr qsizetype kShownTextChars = 60;

struct Element {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;
    QSet<QString> inner; // the names of the elements inside it, in lower case
};

bool isDefaultValue(const QString &value) {
    const QString lower = value.trimmed().toLower();
    return lower.isEmpty() || lower == QLatin1String("false") || lower == QLatin1String("0");
}

bool changesNothing(const Element &element) {
    if (!element.inner.isEmpty() || !isDefaultValue(element.text))
        return false;
    // An element's connection names the anchor it is of, no value of its own.
    return std::all_of(element.attributes.begin(), element.attributes.end(), [](const auto &attribute) {
        return isDefaultValue(attribute.second) ||
               attribute.first.compare(QLatin1String("connection"), Qt::CaseInsensitive) == 0;
    });
}

QString shown(const Element &element) {
    QString text = u'<' + element.name;
    for (const auto &[name, value] : element.attributes)
        text += u' ' + name + QStringLiteral("=\"") + value + u'"';
    text += u'>';
    if (!element.inner.isEmpty())
        return text + QStringLiteral("…</") + element.name + u'>';
    const QString inner = element.text.trimmed();
    if (inner.isEmpty())
        return text;
    return text + (inner.size() > kShownTextChars ? inner.left(kShownTextChars) + QStringLiteral("…") : inner) +
           QStringLiteral("</") + element.name + u'>';
}

} // namespace

const QSet<QString> &lookOnlyElements() {
    static const QSet<QString> names{
        QStringLiteral("annotation"), QStringLiteral("position"),    QStringLiteral("defaultannotationtext"),
        QStringLiteral("color"),      QStringLiteral("colour"),      QStringLiteral("colors"),
        QStringLiteral("font"),       QStringLiteral("style"),       QStringLiteral("layout"),
        QStringLiteral("preview"),    QStringLiteral("showpreview"), QStringLiteral("browseconfig"),
        QStringLiteral("guisettings")};
    return names;
}

QStringList unconvertedSettings(const std::optional<QString> &config, const QSet<QString> &read) {
    if (!config)
        return {};
    QXmlStreamReader reader(QStringLiteral("<root>") + *config + QStringLiteral("</root>"));
    QList<Element> found;
    int depth = 0;
    bool inConfiguration = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.name().toString();
            if (depth == 2)
                inConfiguration = name == QLatin1String("Configuration");
            else if (inConfiguration && depth == 3) {
                Element element{name};
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
                found.append(element);
            } else if (inConfiguration && depth > 3)
                found.last().inner.insert(name.toLower());
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters && inConfiguration && depth == 3) {
            found.last().text += reader.text();
        }
    }
    if (reader.hasError())
        return {};
    QStringList settings;
    for (const Element &element : found) {
        const QString lower = element.name.toLower();
        if (read.contains(lower) || lookOnlyElements().contains(lower) || changesNothing(element))
            continue;
        if (std::any_of(element.inner.begin(), element.inner.end(), [&](const QString &n) { return read.contains(n); }))
            continue;
        settings.append(shown(element));
    }
    return settings;
}

} // namespace kto::alteryx_config
