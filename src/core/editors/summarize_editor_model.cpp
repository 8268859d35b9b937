#include "editors/summarize_editor_model.h"

#include "editors/analysis_editor_support.h"
#include "editors/crosstab_editor_model.h"
#include "model/codecs/summarize_config.h"

namespace kto {

SummarizeEditorModel::SummarizeEditorModel(QString title, const QString &configText, FieldList inputFields,
                                           bool quindleMode)
    : title_(std::move(title)), inputFields_(std::move(inputFields)), quindle_(quindleMode) {
    if (configText.isEmpty())
        return;
    const SummarizeConfig config = SummarizeConfig::parse(configText);
    for (const QString &entry : config.summarizeOnFields()) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0)
            groups_.append({entry});
        else
            groups_.append({entry.left(colon), entry.mid(colon + 1).section(QLatin1Char(':'), 0, 0)});
    }
    values_ = config.valueSpecs();
    others_ = config.otherFields();
    presort_ = config.presort();
}

QString SummarizeEditorModel::fieldType(const QString &name) const {
    return analysis_editor::fieldType(inputFields_, name);
}

const QList<std::pair<QString, QString>> &SummarizeEditorModel::groupingModes() {
    static const QList<std::pair<QString, QString>> modes = {
        {QStringLiteral("Full Date/Time"), QStringLiteral("full")},
        {QStringLiteral("Year"), QStringLiteral("year")},
        {QStringLiteral("Month"), QStringLiteral("month")},
        {QStringLiteral("Day"), QStringLiteral("day")},
        {QStringLiteral("Day of Week"), QStringLiteral("weekday")}};
    return modes;
}

const QList<std::pair<QString, CrosstabAggMethod>> &SummarizeEditorModel::aggregateMethods() {
    using M = CrosstabAggMethod;
    static const QList<std::pair<QString, CrosstabAggMethod>> methods = {
        {QStringLiteral("Sum"), M::sum},     {QStringLiteral("Average"), M::avg}, {QStringLiteral("Count"), M::count},
        {QStringLiteral("Min"), M::min},     {QStringLiteral("Max"), M::max},     {QStringLiteral("Concat"), M::concat},
        {QStringLiteral("First"), M::first}, {QStringLiteral("Last"), M::last}};
    return methods;
}

bool SummarizeEditorModel::needsNumericField(CrosstabAggMethod method) {
    return method == CrosstabAggMethod::sum || method == CrosstabAggMethod::avg;
}

bool SummarizeEditorModel::knownNotNumeric(const QString &name) const {
    const QString type = fieldType(name);
    return !type.isEmpty() && !analysis_editor::isNumericBroad(type);
}

QList<std::pair<QString, CrosstabAggMethod>> SummarizeEditorModel::methodsFor(int index) const {
    if (index < 0 || index >= values_.size())
        return {};
    const CrosstabAggSpec &spec = values_.at(index);
    const bool narrowed = knownNotNumeric(spec.fieldName());
    QList<std::pair<QString, CrosstabAggMethod>> offered;
    for (const auto &entry : aggregateMethods())
        if (!narrowed || !needsNumericField(entry.second) || entry.second == spec.method())
            offered.append(entry);
    // A method the list does not offer (one an imported workflow set) is kept as it is.
    if (std::none_of(offered.begin(), offered.end(), [&](const auto &entry) { return entry.second == spec.method(); }))
        offered.append({CrosstabEditorModel::methodLabel(spec.method()), spec.method()});
    return offered;
}

bool SummarizeEditorModel::used(const QString &name) const {
    const bool grouped =
        std::any_of(groups_.begin(), groups_.end(), [&](const GroupEntry &e) { return e.name == name; });
    const bool valued =
        std::any_of(values_.begin(), values_.end(), [&](const CrosstabAggSpec &s) { return s.fieldName() == name; });
    return grouped || valued || others_.contains(name);
}

FieldList SummarizeEditorModel::availableGroupFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (isDateTime(field.type()) || !used(field.name()))
            available.append(field);
    return available;
}

FieldList SummarizeEditorModel::availableValueFields() const {
    FieldList available;
    for (const AclField &field : inputFields_) {
        if (quindle_) {
            // A field may be aggregated several times with different methods.
            const bool grouped = std::any_of(groups_.begin(), groups_.end(),
                                             [&](const GroupEntry &e) { return e.name == field.name(); });
            if (!grouped && !others_.contains(field.name()))
                available.append(field);
        } else if (analysis_editor::isNumericBroad(field.type()) && !used(field.name())) {
            available.append(field);
        }
    }
    return available;
}

FieldList SummarizeEditorModel::availableOtherFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (!used(field.name()))
            available.append(field);
    return available;
}

void SummarizeEditorModel::addGroupField(const QString &name) { groups_.append({name}); }

void SummarizeEditorModel::removeGroupField(int index) {
    if (index >= 0 && index < groups_.size())
        groups_.removeAt(index);
}

void SummarizeEditorModel::reorderGroupFields(int from, int to) { analysis_editor::reorder(groups_, from, to); }

void SummarizeEditorModel::setGroupMode(int index, const QString &mode) {
    if (index >= 0 && index < groups_.size())
        groups_[index].mode = mode;
}

void SummarizeEditorModel::addValueField(const QString &name) {
    // In the ACL mode every subtotal field is numeric; in the Korvel mode a text field starts counted.
    values_.append(
        CrosstabAggSpec(name, quindle_ && knownNotNumeric(name) ? CrosstabAggMethod::count : CrosstabAggMethod::sum));
}

void SummarizeEditorModel::removeValueField(int index) {
    if (index >= 0 && index < values_.size())
        values_.removeAt(index);
}

void SummarizeEditorModel::reorderValueFields(int from, int to) { analysis_editor::reorder(values_, from, to); }

void SummarizeEditorModel::setValueMethod(int index, CrosstabAggMethod method) {
    if (index >= 0 && index < values_.size())
        values_[index] = values_[index].copyWith(method);
}

void SummarizeEditorModel::setValueSeparator(int index, const QString &separator) {
    if (index >= 0 && index < values_.size())
        values_[index] = values_[index].copyWith(std::nullopt, separator);
}

void SummarizeEditorModel::addOtherField(const QString &name) { others_.append(name); }

void SummarizeEditorModel::removeOtherField(int index) {
    if (index >= 0 && index < others_.size())
        others_.removeAt(index);
}

void SummarizeEditorModel::reorderOtherFields(int from, int to) { analysis_editor::reorder(others_, from, to); }

QString SummarizeEditorModel::configurationText() const {
    QStringList groupTexts;
    for (const GroupEntry &entry : groups_)
        groupTexts.append(entry.mode == QLatin1String("full") ? entry.name
                                                              : entry.name + QLatin1Char(':') + entry.mode);
    const SummarizeConfig config(groupTexts, values_, others_, presort_);
    return quindle_ ? config.encodeWithMethods() : config.encode();
}

TaskEditResult SummarizeEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome SummarizeEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

} // namespace kto

namespace kto {
QVariantMap SummarizeEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), configurationText()}};
}
} // namespace kto
