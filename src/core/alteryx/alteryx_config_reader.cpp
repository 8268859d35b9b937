#include "alteryx/alteryx_config_reader.h"

#include "alteryx/alteryx_field_sanitize.h"

#include <QHash>
#include <QXmlStreamReader>

namespace kto::alteryx_config {

namespace {

// Deeper nesting than any configuration needs would only serve to exhaust the stack of the walks below.
constexpr int kMaxDepth = 256;

thread_local ReadSettings *currentRecord = nullptr;
thread_local int openScopes = 0;
thread_local QHash<QString, std::shared_ptr<const Element>> *scopedTrees = nullptr;

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString keyOf(const QString &element, const QString &attribute) {
    return attribute.isEmpty() ? element.toLower() : element.toLower() + u'@' + attribute.toLower();
}

void mark(const Element *element, const QString &attribute) {
    if (currentRecord && element)
        currentRecord->marked.insert(markKey(element, attribute));
}

void collect(const Element *element, const QString &name, QList<const Element *> &found) {
    for (const Element *child : element->children()) {
        if (name.isEmpty() || sameName(child->name(), name))
            found.append(child);
        collect(child, name, found);
    }
}

QString innerText(const Element *element) {
    QString text = element->ownText();
    for (const Element *child : element->children())
        text += innerText(child);
    return text;
}

void markTexts(const Element *element) {
    mark(element, kText);
    for (const Element *child : element->children())
        markTexts(child);
}

} // namespace

struct TreeBuilder {
    static std::shared_ptr<const Element> parse(const QString &config) {
        QXmlStreamReader reader(QStringLiteral("<root>") + config + QStringLiteral("</root>"));
        auto root = std::make_shared<Element>();
        QList<Element *> open;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (open.isEmpty()) { // the wrapper
                    open.append(root.get());
                    continue;
                }
                if (open.size() > kMaxDepth)
                    return nullptr;
                auto element = std::make_unique<Element>();
                element->name_ = reader.name().toString();
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    element->attributes_.append({attribute.qualifiedName().toString(), attribute.value().toString()});
                element->parent_ = open.last();
                Element *raw = element.get();
                open.last()->children_.push_back(std::move(element));
                open.append(raw);
            } else if (token == QXmlStreamReader::EndElement) {
                if (!open.isEmpty())
                    open.removeLast();
            } else if (token == QXmlStreamReader::Characters && !open.isEmpty()) {
                open.last()->ownText_ += reader.text();
            }
        }
        if (reader.hasError())
            return nullptr;
        return root;
    }
};

std::optional<QString> Element::attribute(const QString &attribute) const {
    for (const auto &[name, value] : attributes_)
        if (sameName(name, attribute)) {
            mark(this, attribute);
            return value;
        }
    return std::nullopt;
}

QString Element::text() const {
    markTexts(this);
    return AlteryxFieldSanitize::unwrapCdata(innerText(this).trimmed());
}

QString Element::untrimmedText() const {
    markTexts(this);
    return innerText(this);
}

QList<const Element *> Element::elements(const QString &name) const {
    QList<const Element *> found;
    collect(this, name, found);
    return found;
}

const Element *Element::element(const QString &name) const {
    for (const Element *child : children()) {
        if (sameName(child->name(), name))
            return child;
        if (const Element *inside = child->element(name))
            return inside;
    }
    return nullptr;
}

QList<const Element *> Element::children(const QString &name) const {
    QList<const Element *> found;
    for (const auto &child : children_)
        if (name.isEmpty() || sameName(child->name_, name))
            found.append(child.get());
    return found;
}

void Element::markRead(const QString &attribute) const { mark(this, attribute); }

QString markKey(const Element *element, const QString &attribute) {
    return QString::number(reinterpret_cast<quintptr>(element), 16) + u'|' + keyOf(element->name(), attribute);
}

TreeScope::TreeScope() : outermost_(openScopes++ == 0) {
    if (outermost_)
        scopedTrees = new QHash<QString, std::shared_ptr<const Element>>();
}

TreeScope::~TreeScope() {
    --openScopes;
    if (outermost_) {
        delete scopedTrees;
        scopedTrees = nullptr;
    }
}

std::shared_ptr<const Element> treeOf(const Config &config) {
    if (!config || config->isEmpty())
        return nullptr;
    if (!scopedTrees)
        return TreeBuilder::parse(*config);
    auto found = scopedTrees->constFind(*config);
    if (found == scopedTrees->cend())
        found = scopedTrees->insert(*config, TreeBuilder::parse(*config));
    return *found;
}

void ReadSettings::unite(const ReadSettings &other) {
    marked.unite(other.marked);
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
    currentRecord->marked.removeIf([&](const QString &noted) { return taken(noted.section(u'|', 1)); });
}

std::optional<QString> tagText(const Config &config, const QString &tag) {
    const auto tree = treeOf(config);
    if (!tree)
        return std::nullopt;
    // Nested elements of the same name are rare; the outermost one decides, in document order.
    const QList<const Element *> found = tree->elements(tag);
    for (const Element *element : found)
        if (!innerText(element).trimmed().isEmpty())
            return element->text();
    // An empty one is read as empty.
    for (const Element *element : found)
        element->markRead(kText);
    return std::nullopt;
}

std::optional<QString> attr(const Config &config, const QString &tag, const QString &attribute) {
    const auto tree = treeOf(config);
    if (!tree)
        return std::nullopt;
    for (const Element *element : tree->elements(tag))
        if (auto value = element->attribute(attribute))
            return value;
    return std::nullopt;
}

bool flagTrue(const Config &config, const QString &tag) {
    const auto tree = treeOf(config);
    if (!tree)
        return false;
    for (const Element *element : tree->elements(tag))
        if (const auto value = element->attribute(QStringLiteral("value"))) {
            const QString lower = value->trimmed().toLower();
            if (lower == QLatin1String("true") || lower == QLatin1String("1"))
                return true;
        }
    const QString text = tagText(config, tag).value_or(QString()).trimmed().toLower();
    return text == QStringLiteral("true") || text == QStringLiteral("1");
}

std::optional<QString> valueNamed(const Config &config, const QString &name) {
    const auto tree = treeOf(config);
    if (!tree)
        return std::nullopt;
    // An answer's name only says which question it answers; only the answer asked for is read.
    noteRead(QStringLiteral("Value"), QStringLiteral("name"));
    for (const Element *element : tree->elements(QStringLiteral("Value")))
        for (const auto &[attribute, value] : element->writtenAttributes())
            if (attribute == QLatin1String("name") && value == name) {
                element->markRead(QStringLiteral("name"));
                return element->text();
            }
    return std::nullopt;
}

bool valueIsTrue(const Config &config, const QString &name) {
    const QString value = valueNamed(config, name).value_or(QString()).toLower();
    return value == QStringLiteral("true") || value == QStringLiteral("1");
}

QList<QHash<QString, QString>> elementAttributes(const Element *within, const QString &tag, const QStringList &read) {
    QList<QHash<QString, QString>> elements;
    if (!within)
        return elements;
    for (const Element *element : within->elements(tag)) {
        QHash<QString, QString> attributes;
        for (const auto &[name, value] : element->writtenAttributes())
            attributes.insert(name.toLower(), value);
        for (const QString &name : read)
            element->attribute(name);
        elements.append(attributes);
    }
    return elements;
}

QList<QHash<QString, QString>> elementAttributes(const Config &config, const QString &tag, const QStringList &read) {
    const auto tree = treeOf(config);
    return elementAttributes(tree.get(), tag, read);
}

namespace {

QList<MetaField> fieldsIn(const QList<const Element *> &within) {
    QList<MetaField> fields;
    for (const Element *block : within)
        for (const Element *field : block->elements(QStringLiteral("Field"))) {
            const QString name = field->attribute(QStringLiteral("name")).value_or(QString());
            const QString type = field->attribute(QStringLiteral("type")).value_or(QString());
            if (!name.isEmpty() && !type.isEmpty())
                fields.append({name, type});
        }
    return fields;
}

} // namespace

QList<MetaField> metaInfoFields(const Config &config) {
    const auto tree = treeOf(config);
    return tree ? fieldsIn({tree.get()}) : QList<MetaField>();
}

QList<MetaField> outputMetaFields(const Config &config, const QString &connection) {
    const auto tree = treeOf(config);
    if (!tree)
        return {};
    QList<const Element *> blocks;
    for (const Element *block : tree->elements(QStringLiteral("MetaInfo")))
        if (connection.isEmpty() || block->attribute(QStringLiteral("connection"))
                                            .value_or(QString())
                                            .compare(connection, Qt::CaseInsensitive) == 0)
            blocks.append(block);
    return fieldsIn(blocks);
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
