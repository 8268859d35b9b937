/*
 * Edits a crosstab's configuration as three parts: row fields, one column field and an ordered
 * list of value specs. The constructor parses the stored text into these parts, the editing
 * methods change them in place, and configText encodes them back for saving and for the view-table
 * capture. The lists of available fields are worked out afresh from the input fields and the
 * current parts, so a change to a part shows up in the next call. The mode flag decides the
 * default method of a new value and which encoding is written.
 */
#include "editors/crosstab_editor_model.h"

#include "editors/benford_analysis_editor_model.h"
#include "editors/summarize_editor_model.h"

namespace kto {

namespace {

// The target is an insertion position counted before the item is taken out, so a move to the right
// is lowered by one. In [A, B, C], moving 0 to 2 becomes move(0, 1) and gives [B, A, C]; moving 0
// to 3 gives [B, C, A].
template <typename T>
void moveItem(QList<T> &list, int from, int to) {
    if (from < 0 || from >= list.size())
        return;
    if (from < to)
        --to;
    // A bad source index has already returned, so the list holds at least one item here and the
    // upper bound is not below zero. A target out of range lands at the nearest end.
    list.move(from, std::clamp(to, 0, int(list.size()) - 1));
}

} // namespace

CrosstabEditorModel::CrosstabEditorModel(QString taskName, const QString &configText, FieldList inputFields,
                                         bool quindleMode)
    : taskName_(std::move(taskName)), inputFields_(std::move(inputFields)), quindle_(quindleMode) {
    const CrosstabConfig config = CrosstabConfig::parse(configText);
    rows_ = config.rowFields();
    // value(0) gives an empty string when the configuration has no column field, and an empty
    // column_ means "no column" throughout this class.
    column_ = config.columnFields().value(0);
    values_ = config.valueSpecs();
}

// The same numeric test as the Benford analysis uses.
bool CrosstabEditorModel::isNumericType(const QString &type) { return BenfordAnalysisEditorModel::isNumericType(type); }

QString CrosstabEditorModel::methodLabel(CrosstabAggMethod method) {
    switch (method) {
    case CrosstabAggMethod::sum: return QStringLiteral("Sum");
    case CrosstabAggMethod::avg: return QStringLiteral("Average");
    case CrosstabAggMethod::count: return QStringLiteral("Count");
    case CrosstabAggMethod::min: return QStringLiteral("Min");
    case CrosstabAggMethod::max: return QStringLiteral("Max");
    case CrosstabAggMethod::concat: return QStringLiteral("Concat");
    case CrosstabAggMethod::first: return QStringLiteral("First");
    case CrosstabAggMethod::last: return QStringLiteral("Last");
    case CrosstabAggMethod::countAll: return QStringLiteral("Count (all records)");
    case CrosstabAggMethod::countDistinct: return QStringLiteral("Count Distinct");
    case CrosstabAggMethod::countDistinctNonNull: return QStringLiteral("Count Distinct (non-empty)");
    case CrosstabAggMethod::countNull: return QStringLiteral("Count Empty");
    case CrosstabAggMethod::countBlank: return QStringLiteral("Count Blank");
    case CrosstabAggMethod::countNonBlank: return QStringLiteral("Count Non-Blank");
    case CrosstabAggMethod::median: return QStringLiteral("Median");
    case CrosstabAggMethod::mode: return QStringLiteral("Mode");
    case CrosstabAggMethod::percentile: return QStringLiteral("Percentile");
    case CrosstabAggMethod::longest: return QStringLiteral("Longest");
    case CrosstabAggMethod::shortest: return QStringLiteral("Shortest");
    case CrosstabAggMethod::stdDev: return QStringLiteral("Standard Deviation");
    case CrosstabAggMethod::variance: return QStringLiteral("Variance");
    }
    // Reached when the value matches no case. The switch has no default, so a compiler can warn
    // when a new enumerator lacks a label.
    return {};
}

FieldList CrosstabEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputFields_) {
        const QString &name = field.name();
        const bool valued = std::any_of(values_.begin(), values_.end(),
                                        [&](const CrosstabAggSpec &spec) { return spec.fieldName() == name; });
        if (!rows_.contains(name) && name != column_ && !valued)
            available.append(field);
    }
    return available;
}

FieldList CrosstabEditorModel::availableValueFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (!rows_.contains(field.name()) && field.name() != column_)
            available.append(field);
    return available;
}

FieldList CrosstabEditorModel::availableSubtotalFields() const {
    FieldList numeric;
    // Starting from availableFields means a field that already has a subtotal is not listed again,
    // unlike in availableValueFields.
    for (const AclField &field : availableFields())
        if (isNumericType(field.type()))
            numeric.append(field);
    return numeric;
}

QString CrosstabEditorModel::fieldType(const QString &name) const {
    for (const AclField &field : inputFields_)
        if (field.name() == name)
            return field.type();
    // An empty type means the name is not among the input fields; methodsFor relies on this to
    // tell unknown from non-numeric.
    return {};
}

QList<CrosstabAggMethod> CrosstabEditorModel::methodsFor(int index) const {
    if (index < 0 || index >= values_.size())
        return {};
    const CrosstabAggSpec &spec = values_.at(index);
    const QString type = fieldType(spec.fieldName());
    // A field of unknown type does not count as text, so the methods that need a numeric field
    // stay on offer for it.
    const bool text = !type.trimmed().isEmpty() && !isNumericType(type);
    QList<CrosstabAggMethod> offered;
    // The last test keeps the method already held at its usual place in the list, even where the
    // field's type would rule it out.
    for (const auto &entry : SummarizeEditorModel::aggregateMethods())
        if (!text || !SummarizeEditorModel::needsNumericField(entry.second) || entry.second == spec.method())
            offered.append(entry.second);
    // A method the list does not offer (one an imported workflow set) is kept as it is.
    if (!offered.contains(spec.method()))
        offered.append(spec.method());
    return offered;
}

// Appends the name without looking for duplicates or checking the input fields; availableFields is
// what leaves out names already in use.
void CrosstabEditorModel::addRow(const QString &name) { rows_.append(name); }

void CrosstabEditorModel::removeRow(int index) {
    if (index >= 0 && index < rows_.size())
        rows_.removeAt(index);
}

void CrosstabEditorModel::moveRow(int from, int to) { moveItem(rows_, from, to); }

void CrosstabEditorModel::setColumn(const QString &name) { column_ = name; }

void CrosstabEditorModel::addValue(const QString &name) {
    // Outside quindle mode the type is not looked at. In that mode a field missing from the input
    // has an empty type, which goes through the same numeric test.
    const bool sum = !quindle_ || isNumericType(fieldType(name));
    values_.append(
        CrosstabAggSpec(name, sum ? CrosstabAggMethod::sum : CrosstabAggMethod::concat, QStringLiteral(",")));
}

void CrosstabEditorModel::removeValue(int index) {
    if (index >= 0 && index < values_.size())
        values_.removeAt(index);
}

void CrosstabEditorModel::moveValue(int from, int to) { moveItem(values_, from, to); }

void CrosstabEditorModel::setValueMethod(int index, CrosstabAggMethod method) {
    if (index >= 0 && index < values_.size())
        values_[index] = values_.at(index).copyWith(method);
}

void CrosstabEditorModel::setValueSeparator(int index, const QString &separator) {
    // The empty first argument passes no new method, so this call supplies just the separator.
    if (index >= 0 && index < values_.size())
        values_[index] = values_.at(index).copyWith(std::nullopt, separator);
}

QString CrosstabEditorModel::configText() const {
    // An empty column is written as an empty list, not as a list holding one empty name, which
    // matches how the constructor reads a missing column.
    const CrosstabConfig config(rows_, column_.isEmpty() ? QStringList() : QStringList{column_}, values_, true);
    // The encoding follows the mode given at construction: quindle mode writes through
    // encodeWithMethods, the other through encode.
    return quindle_ ? config.encodeWithMethods() : config.encode();
}

TaskEditResult CrosstabEditorModel::currentValues() const {
    return {.title = taskName_, .configuration = configText()};
}

TaskEditorSaveOutcome CrosstabEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

QVariantMap CrosstabEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), configText()}};
}

} // namespace kto
