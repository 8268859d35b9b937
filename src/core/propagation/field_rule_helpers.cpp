/*
 * Finds, copies, filters and orders the field records that make up a task's output, and reads the
 * texts and JSON settings that name those fields. The output rules split the stored text into
 * names, look them up with findField, make up a field where the input has none, and collect the
 * result in an OutputBuilder. Lookups compare names exactly, case included, and take the first
 * match. The functions hold no state between calls and leave their arguments unchanged.
 */
#include "propagation/field_rule_helpers.h"
#include "text/json.h"

#include <algorithm>

namespace kto::field_rules {

// The pointer refers into `fields`, so it is valid only while that list lives unchanged; null when
// no field has the name.
const AclField *findField(const FieldList &fields, const QString &name) {
    for (const AclField &field : fields)
        if (field.name() == name)
            return &field;
    return nullptr;
}

AclField fieldOr(const FieldList &fields, const QString &name, const QString &type, qint64 length) {
    const AclField *found = findField(fields, name);
    return found ? *found : AclField(name, type, 0, length);
}

AclField rebuilt(const AclField &field, const QString &name) {
    return AclField(name, field.type(), field.startPosition(), field.length(), field.decimals());
}

bool OutputBuilder::addIfNew(const AclField &field) {
    if (has(field.name()))
        return false;
    add(field);
    return true;
}

// Does not check for repeats: a name added twice stands twice in fields_ but once in names_. Use
// addIfNew where names must stay unique.
void OutputBuilder::add(const AclField &field) {
    fields_.append(field);
    names_.insert(field.name());
}

QStringList OutputBuilder::names() const {
    QStringList names;
    for (const AclField &field : fields_)
        names.append(field.name());
    return names;
}

FieldList firstOfEachName(const FieldList &fields) {
    OutputBuilder out;
    for (const AclField &field : fields)
        out.addIfNew(field);
    return out.fields();
}

FieldList fieldsNamed(const FieldList &fields, const QStringList &names) {
    FieldList kept;
    for (const AclField &field : fields)
        if (names.contains(field.name()))
            kept.append(field);
    return kept;
}

// Walks the names rather than the fields, so the caller's order wins: fields A, B, C with names C,
// A, C, X give C, A, where fieldsNamed gives A, C.
FieldList fieldsInNameOrder(const FieldList &fields, const QStringList &names) {
    FieldList kept;
    QSet<QString> taken;
    for (const QString &name : names) {
        if (taken.contains(name))
            continue;
        const auto found =
            std::find_if(fields.begin(), fields.end(), [&](const AclField &field) { return field.name() == name; });
        if (found != fields.end()) {
            kept.append(*found);
            taken.insert(name);
        }
    }
    return kept;
}

QString configText(const Json &configuration, const char *key) {
    return configuration.is_object() ? jsonString(configuration, key) : QString();
}

QStringList configList(const Json &configuration, const char *key) {
    QStringList items;
    if (!configuration.is_object())
        return items;
    const auto it = configuration.find(key);
    if (it != configuration.end() && it->is_array())
        for (const Json &item : *it)
            if (item.is_string())
                items.append(fromStd(item.get<std::string>()));
    return items;
}

QStringList runningTotalFieldNames(const QString &inputData, bool dropBlank) {
    QStringList names;
    // Several "fields:" parts add up, and mid(7) cuts that prefix off. "x;fields:A, ,B" gives A, a
    // blank name and B, or just A and B with dropBlank.
    for (const QString &part : inputData.split(QLatin1Char(';'))) {
        if (!part.startsWith(QLatin1String("fields:")))
            continue;
        for (const QString &name : part.mid(7).split(QLatin1Char(',')))
            if (!name.isEmpty() && !(dropBlank && name.trimmed().isEmpty()))
                names.append(name);
    }
    return names;
}

namespace {

// The input field of that name, or a made-up field standing in for it.
AclField foundOrMadeUp(const FieldList &input, const QString &name, const char *type, qint64 length, int decimals) {
    const AclField *found = findField(input, name);
    return found ? *found : AclField(name, QString::fromLatin1(type), 0, length, decimals);
}

} // namespace

FieldList runningTotalsOutputFields(const FieldList &input, const QStringList &names) {
    OutputBuilder out;
    for (const AclField &field : input)
        out.addIfNew(field);
    // The total takes over type, length and decimals from the field it sums. Input Amount with
    // names Amount, Tax gives Amount, RunningTotal_Amount and a made-up Numeric RunningTotal_Tax
    // with 2 decimals.
    for (const QString &name : names)
        out.addIfNew(rebuilt(foundOrMadeUp(input, name, "Numeric", 12, 2), QStringLiteral("RunningTotal_") + name));
    return out.fields();
}

FieldList flattenFileOutputFields(const QString &inputData, const FieldList &input) {
    if (inputData.isEmpty())
        return {};
    const QStringList parts = inputData.split(QLatin1Char('|'));
    const QString &flatten = parts.first();
    const QStringList keep = parts.size() > 1 ? parts.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    OutputBuilder out;
    for (const QString &name : keep)
        out.addIfNew(foundOrMadeUp(input, name, "Character", 10, 0));
    // The flattened field follows the kept ones: "Name|Id,City" gives Id, City, Name,
    // Name_Flatten. If Name is also kept, it stays at its earlier place.
    if (!flatten.isEmpty()) {
        const AclField field = foundOrMadeUp(input, flatten, "Character", 10, 0);
        out.addIfNew(field);
        out.add(rebuilt(field, field.name() + QStringLiteral("_Flatten")));
    }
    return out.fields();
}

std::optional<std::pair<QString, QString>> jsonFormDefineField(const QString &inputData) {
    if (!inputData.trimmed().startsWith(QLatin1Char('{')))
        return std::nullopt;
    const Json json = parseJson(inputData);
    if (!json.is_object() || jsonString(json, "type") != QLatin1String("calculate_field"))
        return std::nullopt;
    return std::make_pair(jsonString(json, "fieldName"), jsonString(json, "formula"));
}

} // namespace kto::field_rules

#include <QLoggingCategory>
#include <QTextStream>

namespace kto {
namespace {
// The threshold is info, so debug lines stay off until a logging rule enables them.
Q_LOGGING_CATEGORY(propagationCategory, "kto.propagation", QtInfoMsg)
} // namespace

// The temporary stream flushes when it is destroyed, so the line is written before the call
// returns.
void propagationDiagnostic(const QString &line) { QTextStream(stdout) << line << '\n'; }
void propagationDebug(const QString &line) { qCDebug(propagationCategory).noquote() << line; }
} // namespace kto
