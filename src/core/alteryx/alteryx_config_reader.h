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
// two of them take them from here rather than from a pattern that fixes their order.
QList<QHash<QString, QString>> elementAttributes(const Config &config, const QString &tag);

// Notes the names of the elements the readers above and below look up on this thread while it lives:
// what a tool's mapping read of its configuration, to be held against what the configuration holds.
class ReadRecord {
public:
    ReadRecord();
    ~ReadRecord();
    ReadRecord(const ReadRecord &) = delete;
    ReadRecord &operator=(const ReadRecord &) = delete;

    // The element names, in lower case.
    const QSet<QString> &elements() const { return elements_; }

private:
    friend void noteRead(const QString &element);
    // Takes the element back out: the mapping read it but does not give what its value asks.
    void unnoteRead(const QString &element);
    friend void unnoteRead(const QString &element);
    QSet<QString> elements_;
    ReadRecord *outer_;
};
// Notes the element as read: for a mapping whose reading finds it by other means, or that gives what the
// element's values ask without reading it.
void noteRead(const QString &element);
// Takes the element back out: the mapping read it but does not give what its value asks.
void unnoteRead(const QString &element);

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
