#pragma once

// Small pieces shared by the output-field rules; not part of the propagation API.
#include "model/task/raruzaziz_task.h"

#include <QSet>

namespace kto::field_rules {

const AclField *findField(const FieldList &fields, const QString &name);
// The found field, or a placeholder of that name with the given type and length and no decimals.
AclField fieldOr(const FieldList &fields, const QString &name, const QString &type = {}, qint64 length = 0);
// A new record with the field's category, start, length and decimals under another name.
AclField rebuilt(const AclField &field, const QString &name);
inline AclField rebuilt(const AclField &field) { return rebuilt(field, field.name()); }

// An output list that takes each name at most once.
class OutputBuilder {
public:
    bool has(const QString &name) const { return names_.contains(name); }
    bool addIfNew(const AclField &field);
    void add(const AclField &field);
    const FieldList &fields() const { return fields_; }
    QStringList names() const;
    const QSet<QString> &nameSet() const { return names_; }

private:
    FieldList fields_;
    QSet<QString> names_;
};

// The fields in order, the first of each name only.
FieldList firstOfEachName(const FieldList &fields);
// The fields whose names are among `names`, in field order.
FieldList fieldsNamed(const FieldList &fields, const QStringList &names);
// The fields named by `names`, in the order of `names` (each once); names no field has are left out.
FieldList fieldsInNameOrder(const FieldList &fields, const QStringList &names);

QString configText(const Json &configuration, const char *key);
QStringList configList(const Json &configuration, const char *key);

// Running Totals: the names after "fields:" in the ";"-separated text; empty names are dropped, and with
// `dropBlank` also names that are blank after trimming (names are kept untrimmed).
QStringList runningTotalFieldNames(const QString &inputData, bool dropBlank);
// The input once per name, then "RunningTotal_" + name for each totalled name not yet present.
FieldList runningTotalsOutputFields(const FieldList &input, const QStringList &names);
// Flatten File: kept fields, then the flattened field and its "_Flatten" copy. Empty for an empty text.
FieldList flattenFileOutputFields(const QString &inputData, const FieldList &input);

// Define Field: the name and formula of a definition stored in its JSON form (one whose parts hold "|"),
// as the generator reads it; none for the "|"-separated form, which the rules split themselves.
std::optional<std::pair<QString, QString>> jsonFormDefineField(const QString &inputData);

} // namespace kto::field_rules

namespace kto {
// A diagnostic line of field propagation on standard output (never shown to the user).
void propagationDiagnostic(const QString &line);
// Progress worth seeing only while debugging ("kto.propagation.debug=true" in QT_LOGGING_RULES).
void propagationDebug(const QString &line);
} // namespace kto
