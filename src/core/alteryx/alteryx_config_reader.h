#pragma once

#include "model/task/acl_field.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kto {

// Reads settings out of a tool's configuration. The configuration is parsed once into a tree of its elements
// and every reader takes what it reads from that tree, so each read marks the very element and attribute it
// came from; what no mapping marked is held against the tool (unconvertedSettings). An absent, empty or
// unreadable configuration gives "not found" everywhere.
namespace alteryx_config {

using Config = std::optional<QString>;

// Names an element's own text where an attribute's name is asked for.
inline const QString kText = QStringLiteral("#text");

// One element of a configuration. Names are compared without regard to letter case. The readers mark what
// they return in the read record open on the thread (ReadRecord).
class Element {
public:
    const QString &name() const { return name_; }
    // The attribute's value as written, marked read; none when the element does not carry it.
    std::optional<QString> attribute(const QString &attribute) const;
    // Its whole text (that of the elements inside it too), trimmed and out of CDATA, marked read.
    QString text() const;
    // The same untrimmed, where a blank is a value (a separator).
    QString untrimmedText() const;
    // The elements of that name inside it, at any depth, in document order; every element without a name.
    QList<const Element *> elements(const QString &name = QString()) const;
    const Element *element(const QString &name) const; // the first of them, or null
    QList<const Element *> children(const QString &name = QString()) const;
    const Element *parent() const { return parent_; }
    // Marks an attribute (kText: the text) read without reading it; without one, the element and all it holds.
    void markRead(const QString &attribute = QString()) const;

    // As written, unmarked: for the check of what was not read, not for a mapping.
    const QList<std::pair<QString, QString>> &writtenAttributes() const { return attributes_; }
    const QString &ownText() const { return ownText_; }

private:
    friend struct TreeBuilder;
    QString name_;
    QList<std::pair<QString, QString>> attributes_;
    QString ownText_; // its own, without that of the elements inside it
    std::vector<std::unique_ptr<Element>> children_;
    const Element *parent_ = nullptr;
};

// The tree of a configuration: a root without a name above its pieces (Configuration, MetaInfo, ...). Parsed
// once per text while a TreeScope is open on the thread; null when there is none or it does not read as XML.
std::shared_ptr<const Element> treeOf(const Config &config);

// Keeps the trees parsed on this thread while it lives, so that a text is parsed once and the marks of its
// reads keep naming its elements until they are held against it.
class TreeScope {
public:
    TreeScope();
    ~TreeScope();
    TreeScope(const TreeScope &) = delete;
    TreeScope &operator=(const TreeScope &) = delete;

private:
    bool outermost_;
};

// The text of the first element of that name whose text is not empty.
std::optional<QString> tagText(const Config &config, const QString &tag);
// The attribute's value, as written, of the first element of that name carrying it.
std::optional<QString> attr(const Config &config, const QString &tag, const QString &attribute);
// The element's value attribute or its text says true or 1.
bool flagTrue(const Config &config, const QString &tag);
// The trimmed text of <Value name="...">, the form in which a macro tool stores its answers.
std::optional<QString> valueNamed(const Config &config, const QString &name);
bool valueIsTrue(const Config &config, const QString &name);

// The attributes of every element of that name, in document order, keyed by the attribute's name in lower
// case, values as written. `read` names the attributes the caller gives the meaning of; only those count as
// read, on each of these elements.
QList<QHash<QString, QString>> elementAttributes(const Config &config, const QString &tag,
                                                 const QStringList &read = {});
// The same of the elements of that name inside one element.
QList<QHash<QString, QString>> elementAttributes(const Element *within, const QString &tag,
                                                 const QStringList &read = {});

// What a mapping read of a tool's configuration, and what it gives without reading it, to be held against
// what the configuration holds. `marked` holds the elements and attributes its reads came from; `read` what
// it declares it gives of every element of a name ("element@attribute" in lower case, "element@#text" for its
// text, a bare element name for all it holds); `carried` the values it gives of a setting without reading it.
struct ReadSettings {
    QSet<QString> marked;
    QSet<QString> read;
    QHash<QString, QSet<QString>> carried; // key to the values given, trimmed, in lower case

    void unite(const ReadSettings &other);
    bool operator==(const ReadSettings &) const = default;
};

// The key of an element's attribute (kText: its text; empty: all it holds) in ReadSettings::marked.
QString markKey(const Element *element, const QString &attribute);

// Notes what the readers mark on this thread while it lives. A nested record hands its notes to the one
// around it.
class ReadRecord {
public:
    ReadRecord();
    ~ReadRecord();
    ReadRecord(const ReadRecord &) = delete;
    ReadRecord &operator=(const ReadRecord &) = delete;

    const ReadSettings &settings() const { return settings_; }

private:
    ReadSettings settings_;
    ReadSettings *outer_;
};

// How a mapping declares, beside the code that gives it, what it carries of a configuration that no reader
// looked up. Element and attribute names are compared without regard to case; `attribute` is kText for the
// element's text.
//
// The mapping gives what the attribute asks, whatever its value; without an attribute, what the element
// and everything inside it ask (its other form, a mode the tool does not use).
void noteRead(const QString &element, const QString &attribute = QString());
// The mapping gives what these values ask, without reading them: what it does anyway, such as a default it
// follows. Any other value of it stops the step, named.
void noteCarried(const QString &element, const QString &attribute, const QStringList &values);
// Takes back a read (all of the element's without an attribute), marked or declared: the mapping read it but
// does not give what its value asks.
void unnoteRead(const QString &element, const QString &attribute = QString());

struct MetaField {
    QString name;
    QString type;
};
// The (name, type) pairs of every field declaration, in order.
QList<MetaField> metaInfoFields(const Config &config);
// Those of the fields the tool's outputs list (inside its MetaInfo elements), of the output anchor named
// (its MetaInfo's connection) where one is.
QList<MetaField> outputMetaFields(const Config &config, const QString &connection = QString());
QList<AclField> aclFieldsFromMetaInfo(const QList<MetaField> &fields);
AclField metaToAclField(const QString &name, const QString &type, int index);
// A table-name token: the sanitised text, "Alteryx_Input" for a text without letters or digits.
QString sanitizeTableToken(const QString &text);

} // namespace alteryx_config

} // namespace kto
