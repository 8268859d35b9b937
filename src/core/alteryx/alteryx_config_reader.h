#pragma once

#include "model/task/acl_field.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <optional>

namespace kto {

// Reads settings out of a tool's configuration text. Most readers search with case-insensitive patterns
// so that they also work on fragments that are not well-formed on their own; an absent or empty
// configuration gives "not found" everywhere.
namespace alteryx_config {

using Config = std::optional<QString>;

// The text of the first element of that name whose text is not empty.
std::optional<QString> tagText(const Config &config, const QString &tag);
// The attribute's value, as written, of the first element of that name carrying it.
std::optional<QString> attr(const Config &config, const QString &tag, const QString &attribute);
// The element's value attribute or its text says true or 1.
bool flagTrue(const Config &config, const QString &tag);
// The trimmed text of <Value name="...">, the form in which a macro tool stores its answers.
std::optional<QString> valueNamed(const Config &config, const QString &name);
bool valueIsTrue(const Config &config, const QString &name);

// The attributes of every element of that name (case-insensitive), in document order, keyed by the
// attribute's name in lower case, values as written. XML gives attributes no order: readers that need
// two of them take them from here rather than from a pattern that fixes their order. `read` names the
// attributes the caller gives the meaning of; only those count as read.
QList<QHash<QString, QString>> elementAttributes(const Config &config, const QString &tag,
                                                 const QStringList &read = {});

// Names an element's own text where an attribute's name is asked for.
inline const QString kText = QStringLiteral("#text");

// What a mapping read of a tool's configuration, and what it gives without reading it, to be held against
// what the configuration holds. Keys are "element@attribute" in lower case ("element@#text" for its text,
// "*@attribute" for that attribute of any element) or a bare element name for all it holds.
struct ReadSettings {
    QSet<QString> read;
    QHash<QString, QSet<QString>> carried; // key to the values given, trimmed, in lower case

    void unite(const ReadSettings &other);
    bool operator==(const ReadSettings &) const = default;
};

// Notes what the readers above and below look up on this thread while it lives: an element's text as the
// text readers look it up, each attribute a pattern or elementAttributes names. A nested record hands its
// notes to the one around it.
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
// Takes back a read (all of the element's without an attribute): the mapping read it but does not give what
// its value asks.
void unnoteRead(const QString &element, const QString &attribute = QString());

struct MetaField {
    QString name;
    QString type;
};
// The (name, type) pairs of every field declaration, in order.
QList<MetaField> metaInfoFields(const Config &config);
QList<AclField> aclFieldsFromMetaInfo(const QList<MetaField> &fields);
AclField metaToAclField(const QString &name, const QString &type, int index);
// A table-name token: the sanitised text, "Alteryx_Input" for a text without letters or digits.
QString sanitizeTableToken(const QString &text);

// Every match of the case-insensitive pattern in the configuration, and the first capture group of each.
QList<QRegularExpressionMatch> matchesOf(const Config &config, const QString &pattern);
QStringList firstGroups(const Config &config, const QString &pattern);
std::optional<QString> firstGroup(const Config &config, const QString &pattern);

} // namespace alteryx_config

} // namespace kto
