/*
 * Holds the choice of one numeric field, a leading digit count and an output table name, and turns
 * it into a task configuration. The constructor parses the stored text, filters the input fields
 * down to numeric ones and restores the old choice against that list. The setters then change this
 * state, and save checks it before handing over what currentValues builds.
 */
#include "editors/benford_analysis_editor_model.h"

#include "model/codecs/benford_task_config.h"

namespace kto {

// Compares the trimmed, lower-cased type with whole names first, then with names that carry
// arguments. The prefixes include the opening bracket, so "decimal(18,2)" passes while "interval"
// is not taken for "int".
bool BenfordAnalysisEditorModel::isNumericType(const QString &type) {
    const QString t = type.trimmed().toLower();
    if (t.isEmpty())
        return false;
    static const QStringList exact{"print",
                                   "numeric",
                                   "computed - print",
                                   "computed-print",
                                   "computed numeric",
                                   "tinyint",
                                   "smallint",
                                   "integer",
                                   "int",
                                   "bigint",
                                   "hugeint",
                                   "utinyint",
                                   "usmallint",
                                   "uinteger",
                                   "ubigint",
                                   "uhugeint",
                                   "real",
                                   "float",
                                   "float4",
                                   "float8",
                                   "double",
                                   "double precision",
                                   "decimal",
                                   "dec",
                                   "number",
                                   "money"};
    if (exact.contains(t))
        return true;
    for (const char *prefix : {"decimal(", "numeric(", "dec(", "number(", "float(", "double("})
        if (t.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

BenfordAnalysisEditorModel::BenfordAnalysisEditorModel(Inputs inputs) : inputs_(std::move(inputs)) {
    const BenfordTaskConfig stored = parseBenfordInputData(inputs_.configText);
    // A stored count outside 1 to 3 is pulled to the nearest bound, so 0 becomes 1 and 7 becomes
    // 3.
    digits_ = std::clamp(stored.benfordLeadingDigitCount, 1, 3);
    for (const AclField &field : inputs_.inputFields)
        if (isNumericType(field.type()))
            numeric_.append(field);
    const QString wanted = stored.benfordField.trimmed();
    // The stored field is restored only if it is still among the numeric inputs; a field that was
    // removed or changed to a text type leaves the selection empty.
    for (const AclField &field : numeric_)
        if (field.name() == wanted)
            selected_ = wanted;
    // With exactly one candidate there is nothing to choose, so it is preselected and the editor
    // can be saved at once.
    if (selected_.isEmpty() && numeric_.size() == 1)
        selected_ = numeric_.first().name();
    const QString output = inputs_.storedOutputTable.trimmed();
    // A stored name equal to the task name counts as automatic, so only a different, non-blank
    // name turns auto-numbering off.
    const bool custom = !output.isEmpty() && output != inputs_.taskName;
    autoNumber_ = !custom;
    outputTableName_ = custom ? output : QString();
}

// A name that is not in the numeric list leaves the present selection as it was.
void BenfordAnalysisEditorModel::selectField(const QString &name) {
    for (const AclField &field : numeric_)
        if (field.name() == name)
            selected_ = name;
}

void BenfordAnalysisEditorModel::setDigitCount(int count) { digits_ = std::clamp(count, 1, 3); }

QString BenfordAnalysisEditorModel::digitNote() const {
    return QStringLiteral(
               "NULL, zero, and negative values are excluded. Analysis uses the first %1 significant digit(s) "
               "of each positive value (leading values %2–%3).")
        .arg(digits_)
        .arg(benfordLeadingDigitMin(digits_))
        .arg(benfordLeadingDigitMax(digits_));
}

QString BenfordAnalysisEditorModel::resolvedOutputTableName() const {
    // An empty result stands for auto-numbering, and a typed name is kept in the model but not
    // returned while that is on.
    return autoNumber_ ? QString() : outputTableName_.trimmed();
}

TaskEditResult BenfordAnalysisEditorModel::currentValues() const {
    return {.title = inputs_.taskName,
            .configuration = encodeBenfordInputData(selected_.trimmed(), digits_),
            .outputTableName = inputs_.showOutputTableSection ? resolvedOutputTableName() : QString()};
}

TaskEditorSaveOutcome BenfordAnalysisEditorModel::save() const {
    // canSave fails both when no field is chosen and when there is none to choose, so the message
    // depends on whether the numeric list is empty.
    if (!canSave())
        return TaskEditorSaveOutcome::refuse(numeric_.isEmpty()
                                                 ? QStringLiteral("No numeric fields available on the input table.")
                                                 : QStringLiteral("Select a numeric field to analyze"));
    // Without this check a blank custom name would come out as the same empty string that means
    // auto-numbering.
    if (inputs_.showOutputTableSection && !autoNumber_ && outputTableName_.trimmed().isEmpty())
        return TaskEditorSaveOutcome::refuse(QStringLiteral("Enter an output table name, or turn auto-numbering on."));
    return TaskEditorSaveOutcome::accept(currentValues());
}

QVariantMap BenfordAnalysisEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldName"), selected_.trimmed()},
            {QStringLiteral("leadingDigitCount"), QString::number(digits_)},
            {QStringLiteral("outputTableName"), resolvedOutputTableName()}};
}

} // namespace kto
