/*
 * Holds the editable state of one defined field, which is in basic, conditional or static mode,
 * and turns it into the stored entry. The constructor reads the entry, the setters keep the modes
 * exclusive, and fieldConfig writes the entry back. A formula check can run elsewhere through
 * formulaCheck and be handed back with setCheckResult together with the input it ran on. Saving
 * reuses that result if the input still matches, and otherwise runs the check itself before it
 * accepts or refuses.
 */
#include "editors/define_field_editor_model.h"

#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

// Ignores case and outer blanks, so " dftype " counts as a marker too.
bool isTypeMarker(const FieldCondition &condition) {
    return condition.condition.trimmed().toUpper() == QLatin1String("DFTYPE");
}

// Used both on loading and on writing, so marker rows from a stored entry are not edited as
// conditions and are not written back as such.
QList<FieldCondition> withoutTypeMarkers(const QList<FieldCondition> &conditions) {
    QList<FieldCondition> kept;
    for (const FieldCondition &condition : conditions)
        if (!isTypeMarker(condition))
            kept.append(condition);
    return kept;
}

} // namespace

DefineFieldEditorModel::DefineFieldEditorModel(Inputs inputs) : inputs_(std::move(inputs)) {
    const QString &stored = inputs_.configuration;
    if (stored.isEmpty())
        return;
    if (const std::optional<FieldDefinition> entry = FieldDefinition::fromString(stored)) {
        fieldName_ = entry->fieldName();
        formula_ = entry->formula();
        isStatic_ = entry->isStatic();
        isConditional_ = entry->isConditional();
        staticSource_ = entry->staticSourceField();
        conditions_ = withoutTypeMarkers(entry->conditions());
    } else {
        // An entry the codec cannot read still opens with what it names, in the basic mode.
        const QStringList parts = stored.split(QLatin1Char('|'));
        // Splitting gives at least one part, so first() has an element. With no bar, value(1) is
        // empty: "TOTAL" opens as the name TOTAL with an empty formula.
        fieldName_ = parts.first();
        formula_ = parts.value(1);
    }
    if (isStatic_) {
        // A stored source that is no longer an input field is replaced by the first one: with
        // fields AMT and NAME, a stored OLD becomes AMT. With no input fields the source stays
        // unset, and save refuses.
        const bool known = staticSource_ && std::any_of(inputs_.inputFields.cbegin(), inputs_.inputFields.cend(),
                                                        [&](const AclField &f) { return f.name() == *staticSource_; });
        if (!known)
            staticSource_ = firstInputFieldName();
    }
}

std::optional<QString> DefineFieldEditorModel::firstInputFieldName() const {
    return inputs_.inputFields.isEmpty() ? std::nullopt : std::optional<QString>(inputs_.inputFields.first().name());
}

// Setting the same text again keeps the last check result; a different text drops it.
void DefineFieldEditorModel::setFormula(const QString &text) {
    if (text != formula_)
        checkResult_.reset();
    formula_ = text;
}

// Switching on leaves static mode and keeps the conditions present; switching off empties them but
// leaves the static flag as it is.
void DefineFieldEditorModel::setConditional(bool on) {
    isConditional_ = on;
    if (on) {
        isStatic_ = false;
        staticSource_.reset();
    } else {
        conditions_.clear();
    }
}

void DefineFieldEditorModel::setStatic(bool on) {
    isStatic_ = on;
    if (!on) {
        staticSource_.reset();
        return;
    }
    // Static mode excludes conditions and runs no formula check, so both the conditions and the
    // old result go.
    isConditional_ = false;
    conditions_.clear();
    checkResult_.reset();
    if (!staticSource_)
        staticSource_ = firstInputFieldName();
}

void DefineFieldEditorModel::replaceCondition(int position, const FieldCondition &condition) {
    if (position >= 0 && position < conditions_.size())
        conditions_[position] = condition;
}

void DefineFieldEditorModel::removeCondition(int position) {
    if (position >= 0 && position < conditions_.size())
        conditions_.removeAt(position);
}

void DefineFieldEditorModel::moveCondition(int from, int to) {
    if (from < 0 || from >= conditions_.size())
        return;
    const FieldCondition moved = conditions_.takeAt(from);
    // takeAt has already shortened the list, so a move to the right lands one lower. In [A, B, C],
    // moving 0 to 2 leaves [B, C] and inserts at 1, giving [B, A, C]. The current size is a valid
    // position and means the end.
    const int at = std::clamp(from < to ? to - 1 : to, 0, int(conditions_.size()));
    conditions_.insert(at, moved);
}

// The same snapshot feeds the check and is compared in checkForSave, so whatever can change a
// verdict here has to be part of it.
DefineFieldFormulaCheckInput DefineFieldEditorModel::checkInput() const {
    return {conditions_, formula_.trimmed(), inputs_.inputFields, isConditional_, inputs_.variables};
}

// Picks the check now but runs it when the returned function is called. The lambdas capture by
// value and not the model, so later edits do not reach a check already prepared.
std::function<DefineFieldFormulaCheckResult()> DefineFieldEditorModel::formulaCheck() const {
    if (isStatic_)
        return [] { return DefineFieldFormulaCheckResult::staticField(); };
    const DefineFieldFormulaCheckInput input = checkInput();
    if (!inputs_.quindleMode)
        return [input] { return acceptAclDefineFieldFormula(input); };
    return [input, sessionTypes = inputs_.sessionTypes, project = inputs_.project] {
        return checkDefineFieldFormula(input, sessionTypes, project);
    };
}

// Mirrors the branches of save: a static field and a blank name skip the check, and a blank
// formula is refused before it.
bool DefineFieldEditorModel::saveNeedsCheck() const {
    return !isStatic_ && !fieldName_.trimmed().isEmpty() && !formula_.trimmed().isEmpty();
}

// Unlike saveNeedsCheck this does not ask for a field name, but it does require quindle mode.
bool DefineFieldEditorModel::checksOnOpen() const {
    return inputs_.quindleMode && !isStatic_ && !formula_.trimmed().isEmpty();
}

// The caller passes the input that was checked because the editor may have changed while the check
// ran; checkForSave compares the two.
void DefineFieldEditorModel::setCheckResult(const DefineFieldFormulaCheckResult &result,
                                            const DefineFieldFormulaCheckInput &checked) {
    checkResult_ = result;
    checkedInput_ = checked;
}

DefineFieldFormulaCheckResult DefineFieldEditorModel::checkForSave() const {
    // Without a stored result for exactly the current input, the check runs here, on the calling
    // thread, and save waits for it.
    if (checkResult_ && checkedInput_ && *checkedInput_ == checkInput())
        return *checkResult_;
    return formulaCheck()();
}

QString DefineFieldEditorModel::fieldConfig() const {
    const QString name = fieldName_.trimmed();
    const QString formula = formula_.trimmed();
    const QList<FieldCondition> conditions = withoutTypeMarkers(conditions_);
    QString text;
    if (isStatic_) {
        // With the name COPY, an empty formula and the source AMT, this gives
        // "COPY||STATIC|AMT|1"; the empty formula still keeps its place between the bars.
        text = name + QLatin1Char('|') + formula + QStringLiteral("|STATIC|") +
               staticSource_.value_or(QString()).trimmed() + QStringLiteral("|1");
    } else if (isConditional_) {
        // One condition "AMT > 10" with the value 'high' and the formula 'low' gives
        // "BAND|'low'|1|AMT > 10|'high'" for a field named BAND. The formula comes before the
        // conditions.
        QStringList pairs;
        for (const FieldCondition &c : conditions)
            pairs.append(c.condition + QLatin1Char('|') + c.value);
        text = name + QLatin1Char('|') + formula + QStringLiteral("|1|") + pairs.join(QLatin1Char('|'));
    } else {
        text = name + QLatin1Char('|') + formula;
    }
    const QChar bar(QLatin1Char('|'));
    // Conditions are tested in basic and static mode as well, although the plain text leaves them
    // out there.
    const bool partHoldsBar =
        name.contains(bar) || formula.contains(bar) || staticSource_.value_or(QString()).contains(bar) ||
        std::any_of(conditions.cbegin(), conditions.cend(),
                    [&](const FieldCondition &c) { return c.condition.contains(bar) || c.value.contains(bar); });
    if (!partHoldsBar)
        return text;
    // A "|" inside a part (DuckDB's || among them) would cut the entry when it is read back; the codec keeps
    // such an entry whole in its JSON form.
    try {
        // Static wins if both flags are set, in the same order as the branches above.
        return FieldDefinition(name, formula, isConditional_ && !isStatic_, isStatic_,
                               isStatic_ ? staticSource_ : std::nullopt, true, conditions)
            .toString();
    } catch (const std::invalid_argument &) {
        return text;
    }
}

TaskEditResult DefineFieldEditorModel::currentValues() const {
    TaskEditResult values;
    values.title = inputs_.taskName.trimmed();
    values.configuration = fieldConfig();
    return values;
}

// Settles the field's type first, from the source field or from the formula check, and then builds
// the result. A blank name outside static mode is accepted without a check, with no type and no
// output field.
TaskEditorSaveOutcome DefineFieldEditorModel::save() const {
    const QString name = fieldName_.trimmed();
    QString type;
    if (isStatic_) {
        const QString source = staticSource_.value_or(QString()).trimmed();
        if (source.isEmpty())
            return TaskEditorSaveOutcome::refuse(QStringLiteral("Select a source field for Static Field."));
        // Stands when the source is not among the input fields; a match below replaces it with
        // that field's type.
        type = QStringLiteral("Character");
        for (const AclField &field : inputs_.inputFields)
            if (field.name() == source) {
                type = field.type();
                break;
            }
    } else if (!name.isEmpty()) {
        if (formula_.trimmed().isEmpty())
            return TaskEditorSaveOutcome::refuse(QStringLiteral("Enter a formula before saving."));
        const DefineFieldFormulaCheckResult check = checkForSave();
        if (!check.ok)
            return TaskEditorSaveOutcome::refuse(
                check.message.isEmpty() ? QStringLiteral("Formula not valid — fix before saving.") : check.message);
        type = check.aclCategory.value_or(QString()).trimmed();
    }
    TaskEditResult result = currentValues();
    // Both values are set after currentValues, which carries neither the model flag nor the
    // confirmed type.
    result.fromModel = fromModel_;
    result.configuration = FieldDefinition::withConfirmedAclType(
        result.configuration, type.isEmpty() ? std::nullopt : std::optional<QString>(type));
    // An output field is given when both name and type are known. The last argument is 2 for
    // exactly "Numeric" and 0 for other types, tested on the type before it is normalised.
    if (!name.isEmpty() && !type.isEmpty())
        result.fields = {
            AclField(name, normalizeAclFieldCategory(type), 0, 0, type == QLatin1String("Numeric") ? 2 : 0)};
    return TaskEditorSaveOutcome::accept(std::move(result));
}

QVariantMap DefineFieldEditorModel::captureForViewTables() const {
    // This is the entry without the confirmed type that save adds, so no check is run for a
    // capture.
    return {{QStringLiteral("fieldConfig"), fieldConfig()}};
}

} // namespace kto
