#include "alteryx/alteryx_config_reader.h"

#include "alteryx/alteryx_field_sanitize.h"

#include <QHash>
#include <QXmlStreamReader>

namespace kto::alteryx_config {

namespace {

// The patterns are built from a handful of tag names, so each is compiled once per thread.
const QRegularExpression &caseInsensitive(const QString &source) {
    thread_local QHash<QString, QRegularExpression> compiled;
    auto found = compiled.find(source);
    if (found == compiled.end())
        found = compiled.insert(source, QRegularExpression(source, QRegularExpression::CaseInsensitiveOption));
    return *found;
}

bool isBlank(const Config &config) { return !config || config->isEmpty(); }

thread_local ReadSettings *currentRecord = nullptr;

QString keyOf(const QString &element, const QString &attribute) {
    return attribute.isEmpty() ? element.toLower() : element.toLower() + u'@' + attribute.toLower();
}

// What a pattern looks up: each attribute it names, of the element it opens before it ("*" where it opens
// none), and the text of each element it closes.
void noteElementsOf(const QString &pattern) {
    if (!currentRecord)
        return;
    // Escapes such as \b and \s are no names: each becomes a blank.
    static const QRegularExpression escape(QStringLiteral("\\\\[A-Za-z]"));
    static const QRegularExpression token(
        QStringLiteral("<(/?)([A-Za-z_][A-Za-z0-9_]*)|([A-Za-z_][A-Za-z0-9_.:-]*)[ *+]*=[ *+]*\""));
    const QString plain = QString(pattern).replace(escape, QStringLiteral(" "));
    QString element = QStringLiteral("*");
    for (auto it = token.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(2) == 0)
            currentRecord->read.insert(keyOf(element, match.captured(3)));
        else if (match.capturedLength(1) > 0)
            currentRecord->read.insert(keyOf(match.captured(2), kText));
        else
            element = match.captured(2);
    }
}

// The first non-empty inner text of an element of that name when the text reads as XML. The wrapper has
// no document type declaration, and the reader expands no entity that is not predefined.
std::optional<QString> tagTextByXml(const QString &config, const QString &tag) {
    QXmlStreamReader reader(QStringLiteral("<root>") + config + QStringLiteral("</root>"));
    QList<QString> texts; // one per open element of the tag's name
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.name() == tag) {
            texts.append(QString());
        } else if (token == QXmlStreamReader::Characters) {
            for (QString &text : texts)
                text += reader.text();
        } else if (token == QXmlStreamReader::EndElement && reader.name() == tag && !texts.isEmpty()) {
            const QString text = texts.takeLast().trimmed();
            if (!text.isEmpty() && texts.isEmpty())
                return AlteryxFieldSanitize::unwrapCdata(text);
        }
    }
    return std::nullopt;
}

} // namespace

void ReadSettings::unite(const ReadSettings &other) {
    read.unite(other.read);
    for (auto it = other.carried.cbegin(); it != other.carried.cend(); ++it)
        carried[it.key()].unite(it.value());
}

ReadRecord::ReadRecord() : outer_(currentRecord) { currentRecord = &settings_; }

ReadRecord::~ReadRecord() {
    currentRecord = outer_;
    if (outer_)
        outer_->unite(settings_);
}

void noteRead(const QString &element, const QString &attribute) {
    if (currentRecord)
        currentRecord->read.insert(keyOf(element, attribute));
}

void noteCarried(const QString &element, const QString &attribute, const QStringList &values) {
    if (!currentRecord)
        return;
    QSet<QString> &carried = currentRecord->carried[keyOf(element, attribute)];
    for (const QString &value : values)
        carried.insert(value.trimmed().toLower());
}

void unnoteRead(const QString &element, const QString &attribute) {
    if (!currentRecord)
        return;
    const QString key = keyOf(element, attribute);
    const QString prefix = element.toLower() + u'@';
    const auto taken = [&](const QString &noted) {
        return noted == key || (attribute.isEmpty() && noted.startsWith(prefix));
    };
    currentRecord->read.removeIf(taken);
    currentRecord->carried.removeIf([&](const auto &entry) { return taken(entry.key()); });
}

QList<QRegularExpressionMatch> matchesOf(const Config &config, const QString &pattern) {
    QList<QRegularExpressionMatch> matches;
    noteElementsOf(pattern);
    if (isBlank(config))
        return matches;
    auto it = caseInsensitive(pattern).globalMatch(*config);
    while (it.hasNext())
        matches.append(it.next());
    return matches;
}

QStringList firstGroups(const Config &config, const QString &pattern) {
    QStringList groups;
    for (const QRegularExpressionMatch &match : matchesOf(config, pattern))
        groups.append(match.captured(1));
    return groups;
}

std::optional<QString> firstGroup(const Config &config, const QString &pattern) {
    noteElementsOf(pattern);
    if (isBlank(config))
        return std::nullopt;
    const QRegularExpressionMatch match = caseInsensitive(pattern).match(*config);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> tagText(const Config &config, const QString &tag) {
    noteRead(tag, kText);
    if (isBlank(config))
        return std::nullopt;
    // Nested elements of the same name are rare; the outermost one decides, in document order.
    if (auto text = tagTextByXml(*config, tag))
        return text;
    const auto captured = firstGroup(config, u'<' + tag + QStringLiteral("[^>]*>([\\s\\S]*?)</") + tag + u'>');
    if (!captured)
        return std::nullopt;
    return AlteryxFieldSanitize::unwrapCdata(AlteryxFieldSanitize::decodeXmlEntities(captured->trimmed()));
}

std::optional<QString> attr(const Config &config, const QString &tag, const QString &attribute) {
    return firstGroup(config, u'<' + tag + QStringLiteral("[^>]*\\b") + attribute + QStringLiteral("=\"([^\"]*)\""));
}

bool flagTrue(const Config &config, const QString &tag) {
    if (firstGroup(config, u'<' + tag + QStringLiteral("[^>]*\\bvalue=\"(True|true|1)\"")))
        return true;
    const QString text = tagText(config, tag).value_or(QString()).trimmed().toLower();
    return text == QStringLiteral("true") || text == QStringLiteral("1");
}

std::optional<QString> valueNamed(const Config &config, const QString &name) {
    const auto captured = firstGroup(config, QStringLiteral("<Value\\s+name=\"") + QRegularExpression::escape(name) +
                                                 QStringLiteral("\">([^<]*)</Value>"));
    if (!captured)
        return std::nullopt;
    return captured->trimmed();
}

bool valueIsTrue(const Config &config, const QString &name) {
    const QString value = valueNamed(config, name).value_or(QString()).toLower();
    return value == QStringLiteral("true") || value == QStringLiteral("1");
}

QList<QHash<QString, QString>> elementAttributes(const Config &config, const QString &tag, const QStringList &read) {
    static const QRegularExpression attribute(QStringLiteral("([A-Za-z_][\\w.:-]*)\\s*=\\s*\"([^\"]*)\""));
    QList<QHash<QString, QString>> elements;
    for (const QString &name : read)
        noteRead(tag, name);
    const QString pattern = u'<' + QRegularExpression::escape(tag) + QStringLiteral("\\b([^>]*)>");
    if (isBlank(config))
        return elements;
    for (auto it = caseInsensitive(pattern).globalMatch(*config); it.hasNext();) {
        const QRegularExpressionMatch element = it.next();
        QHash<QString, QString> attributes;
        for (auto each = attribute.globalMatch(element.captured(1)); each.hasNext();) {
            const QRegularExpressionMatch match = each.next();
            attributes.insert(match.captured(1).toLower(), match.captured(2));
        }
        elements.append(attributes);
    }
    return elements;
}

QList<MetaField> metaInfoFields(const Config &config) {
    QList<MetaField> fields;
    for (const QHash<QString, QString> &field :
         elementAttributes(config, QStringLiteral("Field"), {QStringLiteral("name"), QStringLiteral("type")}))
        if (!field.value(QStringLiteral("name")).isEmpty() && !field.value(QStringLiteral("type")).isEmpty())
            fields.append({field.value(QStringLiteral("name")), field.value(QStringLiteral("type"))});
    return fields;
}

AclField metaToAclField(const QString &name, const QString &type, int index) {
    const QString lower = type.toLower();
    const QString safeName = AlteryxFieldSanitize::fieldName(name);
    const qint64 start = index + 1;
    if (lower.contains(QStringLiteral("date")) && lower.contains(QStringLiteral("time")))
        return AclField(safeName, QStringLiteral("Datetime"), start, 20);
    if (lower == QStringLiteral("date"))
        return AclField(safeName, QStringLiteral("Date"), start, 10);
    for (const char *numeric : {"int", "double", "float", "fixeddecimal", "byte"})
        if (lower.contains(QLatin1String(numeric)))
            return AclField(safeName, QStringLiteral("Numeric"), start, 24, 2);
    if (lower == QStringLiteral("bool") || lower == QStringLiteral("boolean"))
        return AclField(safeName, QStringLiteral("Logical"), start, 1);
    return AclField(safeName, QStringLiteral("Character"), start, 255);
}

QList<AclField> aclFieldsFromMetaInfo(const QList<MetaField> &fields) {
    QList<AclField> result;
    for (qsizetype i = 0; i < fields.size(); ++i)
        result.append(metaToAclField(fields[i].name, fields[i].type, static_cast<int>(i)));
    return result;
}

QString sanitizeTableToken(const QString &text) {
    const QString token = AlteryxFieldSanitize::fieldName(text);
    return token == QStringLiteral("Field") ? QStringLiteral("Alteryx_Input") : token;
}

} // namespace kto::alteryx_config
