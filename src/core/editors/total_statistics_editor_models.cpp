/*
 * Keeps the choices of two analysis editors that work on numeric input fields: Total holds an
 * ordered list of names, Statistics a single name. Both constructors narrow the input to its
 * numeric fields and restore the stored choice. Saving and the View Tables capture read the same
 * members and pass the filter through the same helper, so an embedded editor reports the values
 * that a save would store.
 */
#include "editors/total_statistics_editor_models.h"

#include "variables/acl_set_variable_naming.h"
#include "editors/analysis_editor_support.h"
#include "model/codecs/statistic_computation.h"

namespace kto {

TotalEditorModel::TotalEditorModel(QString title, const QString &configText, QString storedFilter,
                                   const FieldList &inputFields)
    : filter(std::move(storedFilter)), title_(std::move(title)), numeric_(analysis_editor::numericFields(inputFields)) {
    // Splitting an empty text would give one empty name, so the guard keeps the selection empty.
    // "Amount,Tax" gives two fields in that order.
    if (!configText.isEmpty())
        selected_ = configText.split(QLatin1Char(','));
}

QString TotalEditorModel::selectedFieldType(const QString &name) const {
    for (const AclField &field : numeric_)
        if (field.name() == name)
            return field.type();
    return QStringLiteral("Unknown");
}

void TotalEditorModel::addField(const QString &name) {
    // The list holds each added name once; adding it again leaves its position unchanged.
    if (!selected_.contains(name))
        selected_.append(name);
}

void TotalEditorModel::removeField(int index) {
    // An index outside the list is ignored, so a call with -1 for no selected row does nothing.
    if (index >= 0 && index < selected_.size())
        selected_.removeAt(index);
}

void TotalEditorModel::reorderFields(int from, int to) { analysis_editor::reorder(selected_, from, to); }

TaskEditResult TotalEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    result.filter = analysis_editor::filterToStore(filter);
    return result;
}

// Refuses nothing: an empty selection is stored as empty text, which the constructor reads back as
// no fields.
TaskEditorSaveOutcome TotalEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

QVariantMap TotalEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), configurationText()},
            {QStringLiteral("filter"), analysis_editor::filterToStore(filter)}};
}

StatisticsEditorModel::StatisticsEditorModel(QString title, const QString &configText, QString storedFilter,
                                             const FieldList &inputFields, bool aclMode, bool qualifyVariables)
    : filter(std::move(storedFilter)), title_(std::move(title)), numeric_(analysis_editor::numericFields(inputFields)),
      aclMode_(aclMode), qualify_(qualifyVariables) {
    const QString stored = configText.trimmed();
    const bool known =
        std::any_of(numeric_.begin(), numeric_.end(), [&](const AclField &f) { return f.name() == stored; });
    // A stored name counts only while a numeric field still has it. Otherwise a sole numeric field
    // is chosen for the user; with two or more the choice stays empty, and canSave is false until
    // one is picked.
    if (!stored.isEmpty() && known)
        selected_ = stored;
    else if (numeric_.size() == 1)
        selected_ = numeric_.first().name();
}

QString StatisticsEditorModel::taskKey() const {
    // A blank title gets a placeholder, so the preview still shows the form of the qualified
    // names.
    const QString key = title_.trimmed();
    return key.isEmpty() ? QStringLiteral("TaskNNN") : key;
}

QString StatisticsEditorModel::previewTitle() const {
    return aclMode_ ? QStringLiteral("Variables to be created (preview)")
                    : QStringLiteral("Statistics to be computed (preview)");
}

QStringList StatisticsEditorModel::previewLines() const {
    QStringList lines;
    // In this mode the nine names are qualified with the task key whatever qualify_ says; that
    // flag matters only for the list below, where it appends "." and the key to the variable name.
    if (aclMode_) {
        for (const char *name : {"LOW1", "HIGH1", "RANGE1", "ABS1", "AVERAGE1", "MIN1", "MAX1", "TOTAL1", "COUNT1"})
            lines.append(AclSetVariableNaming::qualify(taskKey(), QString::fromLatin1(name)));
        return lines;
    }
    for (const StatisticComputationSpec &spec : builtinStatisticComputationSpecs())
        lines.append(spec.label + QStringLiteral(" -> ") + spec.variableName +
                     (qualify_ ? QLatin1Char('.') + taskKey() : QString()));
    return lines;
}

TaskEditorSaveOutcome StatisticsEditorModel::save() const {
    // Repeats the test behind the button, so a direct call cannot store an empty field name. The
    // message separates having no field to choose from not having chosen one.
    if (!canSave())
        return TaskEditorSaveOutcome::refuse(numeric_.isEmpty()
                                                 ? QStringLiteral("No numeric field is available to analyze.")
                                                 : QStringLiteral("Select one numeric field."));
    return TaskEditorSaveOutcome::accept(currentValues());
}

TaskEditResult StatisticsEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = selected_.trimmed();
    result.filter = analysis_editor::filterToStore(filter);
    return result;
}

QVariantMap StatisticsEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldName"), selected_.trimmed()},
            {QStringLiteral("filter"), analysis_editor::filterToStore(filter)}};
}

} // namespace kto
