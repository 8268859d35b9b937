/*
 * Keeps a list of per-field cleansing settings plus the raw text of an edit panel for the one
 * selected field. The constructor parses the stored configuration, reconciles it with the upstream
 * fields and selects the first. Edits build a changed copy of the selected field and pass it
 * through updateSelected, which stores it and checks the names again. The panel is committed
 * before the selection moves on, and into a copy when the configuration is written. Date format
 * suggestions arrive by field name from a caller that loads the samples, and they change only the
 * hint until a format is chosen.
 */
#include "editors/cleanse_fields_editor_model.h"

#include "editors/date_format_picker_model.h"
#include "model/codecs/cleanse_field_type.h"

namespace kto {

namespace {

const QString kReplaceNull = QStringLiteral("replaceNull");
const QString kConvertType = QStringLiteral("convertType");
const QString kChangeCase = QStringLiteral("changeCase");

bool isDateType(const QString &base) { return base == QLatin1String("DATE") || base == QLatin1String("TIMESTAMP"); }

// Gives the fallback for blank or non-integer text, so "12" gives 12 while "" and "1.5" give the
// fallback. The range is not checked here: "-3" gives -3.
int wholeNumberOr(const QString &text, int fallback) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// A missing key and a value that is not a string both give an empty string, which callers read as
// "no mode stored".
QString paramText(const Json &params, const char *key) {
    const auto it = params.find(key);
    return it != params.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QList<CleanseFieldAction> withoutType(const QList<CleanseFieldAction> &actions, const QString &type) {
    QList<CleanseFieldAction> kept;
    for (const CleanseFieldAction &action : actions)
        if (action.actionType() != type)
            kept.append(action);
    return kept;
}

// The NULL replacement goes last whenever it is written.
QList<CleanseFieldAction> withReplaceNull(const QList<CleanseFieldAction> &actions, bool enabled, const QString &mode,
                                          const QString &customValue) {
    // Dropping the old action first keeps at most one NULL replacement in the list, and switching
    // it off removes the action together with its mode.
    QList<CleanseFieldAction> result = withoutType(actions, kReplaceNull);
    if (enabled) {
        Json params = Json::object();
        params["replacementMode"] = mode.toStdString();
        // The typed value is written in custom mode only, so an action in another mode carries no
        // leftover text.
        if (mode == QLatin1String("custom"))
            params["replacementValue"] = customValue.toStdString();
        result.append(CleanseFieldAction(kReplaceNull, true, params));
    }
    return result;
}

// The conversion always comes first.
QList<CleanseFieldAction> withConvertType(const QList<CleanseFieldAction> &actions,
                                          const std::optional<FlexibleDateParseSpec> &spec, bool enabled,
                                          const QString &type) {
    // The old conversion is removed before anything else, so a rewrite cannot leave two, and a
    // disabled conversion leaves no action behind.
    QList<CleanseFieldAction> result = withoutType(actions, kConvertType);
    if (!enabled)
        return result;
    const QString base = CleanseFieldType::baseType(type);
    Json params = Json::object();
    params["conversionMode"] = isDateType(base) ? "flexibleDate" : "tryCast";
    // Only the base type goes into the action; precision and scale are held on the field
    // configuration itself.
    params["targetType"] = Json::object({{"type", base.toStdString()}});
    // Date targets need a parse specification, so a call without one writes the default and
    // thereby replaces a format chosen earlier.
    if (isDateType(base))
        params["dateParse"] = spec.value_or(FlexibleDateParseSpec()).toJson();
    result.prepend(CleanseFieldAction(kConvertType, true, params));
    return result;
}

} // namespace

const QList<CleanseFieldsEditorModel::StringAction> &CleanseFieldsEditorModel::stringActions() {
    static const QList<StringAction> actions{
        {"trim", "Leading / trailing whitespace"},
        {"normalizeWhitespace", "Tabs / line breaks / duplicate whitespace"},
        {"removeAllWhitespace", "Remove all whitespace"},
        {"removeLetters", "Remove letters"},
        {"removeNumbers", "Remove numbers"},
        {"removePunctuation", "Remove punctuation"},
        {"changeCase", "Modify case"},
    };
    return actions;
}

const QStringList &CleanseFieldsEditorModel::outputTypes() {
    static const QStringList types{"VARCHAR", "INTEGER", "BIGINT", "DECIMAL", "DOUBLE", "BOOLEAN", "DATE", "TIMESTAMP"};
    return types;
}

CleanseFieldsEditorModel::CleanseFieldsEditorModel(Inputs inputs) : inputs_(std::move(inputs)) {
    const QString stored = inputs_.storedOutputTable.trimmed();
    // A blank stored name, or one equal to the task name, means automatic naming; anything else is
    // shown as a custom name.
    autoNumber_ = stored.isEmpty() || stored == inputs_.taskName;
    outputTableName_ = autoNumber_ ? QString() : stored;
    // Reconciling comes before the first selection, because selectField fills the panel from the
    // resulting list.
    const CleanseFieldsConfig config =
        CleanseFieldsConfig::reconcileWithUpstream(CleanseFieldsConfig::parse(inputs_.configText), inputs_.inputFields);
    fields_ = config.fields();
    removeNullRows_ = config.removeNullRows();
    removeNullColumns_ = config.removeNullColumns();
    if (!fields_.isEmpty())
        selectField(fields_.first().sourceFieldName());
}

void CleanseFieldsEditorModel::setAutoNumber(bool on) {
    autoNumber_ = on;
    error_.clear();
}

// Returns copies in list order, so changing a returned field does not change the model.
QList<CleanseFieldConfig> CleanseFieldsEditorModel::filteredFields() const {
    const QString needle = filter_.trimmed().toLower();
    if (needle.isEmpty())
        return fields_;
    QList<CleanseFieldConfig> shown;
    for (const CleanseFieldConfig &field : fields_)
        if (field.sourceFieldName().toLower().contains(needle) || field.outputFieldName().toLower().contains(needle))
            shown.append(field);
    return shown;
}

QString CleanseFieldsEditorModel::summary() const {
    return CleanseFieldsConfig(2, fields_, removeNullRows_, removeNullColumns_).summaryText();
}

const AclField *CleanseFieldsEditorModel::upstreamField(const QString &sourceName) const {
    for (const AclField &field : inputs_.inputFields)
        if (field.name() == sourceName)
            return &field;
    return nullptr;
}

// A field missing upstream has no input type to look up, so its stored output type is shown
// instead.
QString CleanseFieldsEditorModel::inputTypeLabel(const CleanseFieldConfig &field) const {
    if (field.missingSource())
        return field.outputFieldType();
    const AclField *upstream = upstreamField(field.sourceFieldName());
    return upstream ? upstream->type() : field.outputFieldType();
}

QString CleanseFieldsEditorModel::outputTypeLabel(const CleanseFieldConfig &field) const {
    return field.convertTypeEnabled() ? field.formattedOutputTypeSql() : inputTypeLabel(field);
}

// A blank output name falls back to the source name, the same rule commitPanel applies when it
// stores the panel.
QString CleanseFieldsEditorModel::outputNameLabel(const CleanseFieldConfig &field) const {
    const QString name = field.outputFieldName().trimmed();
    return name.isEmpty() ? field.sourceFieldName() : name;
}

// Lists the changes that the name and type labels do not show. A missing upstream field gets that
// one label and nothing else.
QStringList CleanseFieldsEditorModel::otherChangeLabels(const CleanseFieldConfig &field) const {
    if (field.missingSource())
        return {QStringLiteral("Missing upstream field")};
    QStringList labels;
    if (field.replaceNullEnabled()) {
        const std::optional<QString> custom = field.customReplacementValue();
        // A custom value is quoted in the label, so the value N/A gives: Replace NULLs with "N/A".
        // An empty custom value gets the plain label.
        labels << (custom && !custom->isEmpty() ? QStringLiteral("Replace NULLs with \"") + *custom + QLatin1Char('"')
                                                : QStringLiteral("Replace NULLs"));
    }
    // The Null badge is skipped because the label above already covers it, and Rename and Type
    // because the row has its own labels for them.
    for (const QString &badge : field.badgeLabels())
        if (badge != QLatin1String("Null") && badge != QLatin1String("Rename") && badge != QLatin1String("Type"))
            labels << badge;
    return labels;
}

// The pointer leads into fields_, so it must be fetched again after the list is appended to or
// edited. It is null when no field has the selected name.
const CleanseFieldConfig *CleanseFieldsEditorModel::selected() const {
    for (const CleanseFieldConfig &field : fields_)
        if (field.sourceFieldName() == selected_)
            return &field;
    return nullptr;
}

// Writes the panel text into the selected field of the list passed in. That is fields_ when the
// selection changes and a local copy in the const methods, so producing the configuration leaves
// the model unchanged.
void CleanseFieldsEditorModel::commitPanel(QList<CleanseFieldConfig> &fields) const {
    for (CleanseFieldConfig &field : fields) {
        if (field.sourceFieldName() != selected_)
            continue;
        const QString name = outNameText_.trimmed();
        QList<CleanseFieldAction> actions = field.actions();
        if (field.replaceNullEnabled()) {
            // The replacement mode is not part of the panel text, so it is read back from the
            // existing action before that action is rebuilt with the panel's value.
            QString mode = QStringLiteral("defaultForType");
            for (const CleanseFieldAction &action : actions)
                if (action.actionType() == kReplaceNull) {
                    const QString stored = paramText(action.paramsWhenOn(), "replacementMode");
                    mode = stored.isEmpty() ? QStringLiteral("defaultForType") : stored;
                }
            actions = withReplaceNull(actions, true, mode, replacementText_);
        }
        // Unusable panel text falls back instead of failing: a blank name, precision "x" and scale
        // "4" are stored as the source name, 18 and 4.
        field = field.copyWith(name.isEmpty() ? field.sourceFieldName() : name, {},
                               std::optional<int>(wholeNumberOr(precisionText_, 18)),
                               std::optional<int>(wholeNumberOr(scaleText_, 2)), actions);
        return;
    }
}

// The commit must run while selected_ still names the old field; after the switch it would write
// the old panel text onto the new field. On the first call nothing is selected and there is
// nothing to commit.
void CleanseFieldsEditorModel::selectField(const QString &sourceName) {
    if (!selected_.isEmpty())
        commitPanel(fields_);
    // An unknown name is added as a VARCHAR field under its own name, which guarantees that
    // selected() below is not null.
    if (!std::any_of(fields_.begin(), fields_.end(),
                     [&](const CleanseFieldConfig &field) { return field.sourceFieldName() == sourceName; }))
        fields_.append(CleanseFieldConfig(sourceName, sourceName, QStringLiteral("VARCHAR")));
    selected_ = sourceName;
    // Looked up only after the possible append, since growing the list can move its elements.
    const CleanseFieldConfig &field = *selected();
    outNameText_ = field.outputFieldName();
    precisionText_ = QString::number(field.decimalPrecision().value_or(18));
    scaleText_ = QString::number(field.decimalScale().value_or(2));
    replacementText_ = field.customReplacementValue().value_or(QString());
    // Suggestion and hint belong to the field just left, so neither may carry over to the new one.
    clearSuggestion();
    error_.clear();
}

void CleanseFieldsEditorModel::updateSelected(const CleanseFieldConfig &changed) {
    for (CleanseFieldConfig &field : fields_)
        if (field.sourceFieldName() == selected_)
            field = changed;
    // A change to one field can clash with any other, so the whole list is checked again, not just
    // the edited field.
    error_ = validateNames(fields_);
}

// Returns the first problem found in list order, or an empty string. Fields missing upstream take
// no part, so their names neither fail nor count as duplicates.
QString CleanseFieldsEditorModel::validateNames(const QList<CleanseFieldConfig> &fields) const {
    QSet<QString> seen;
    for (const CleanseFieldConfig &field : fields) {
        if (field.missingSource())
            continue;
        const QString name = field.outputFieldName().trimmed();
        if (name.isEmpty())
            return QStringLiteral("Output name for \"") + field.sourceFieldName() +
                   QStringLiteral("\" cannot be blank.");
        // Names are compared trimmed and without case, so "Amount" and " amount" are duplicates.
        if (seen.contains(name.toLower()))
            return QStringLiteral("Duplicate output field name: \"") + name + QStringLiteral("\".");
        seen.insert(name.toLower());
    }
    return {};
}

QString CleanseFieldsEditorModel::currentType() const {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return {};
    if (field->missingSource())
        return field->outputFieldType();
    const AclField *upstream = upstreamField(field->sourceFieldName());
    return upstream ? upstream->type() : field->outputFieldType();
}

QString CleanseFieldsEditorModel::effectiveType() const {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return {};
    if (field->convertTypeEnabled())
        return CleanseFieldType::baseType(field->outputFieldType());
    // The type is reduced to its base before it is mapped to a Cleanse type, and again afterwards
    // in case the mapped type carries arguments.
    return CleanseFieldType::baseType(normalizeAclTypeToCleanseType(CleanseFieldType::baseType(currentType())));
}

// ---- section 1

QString CleanseFieldsEditorModel::replacementMode() const {
    // Without a NULL replacement action, or with one that stores no mode, the answer is
    // defaultForType.
    QString mode = QStringLiteral("defaultForType");
    if (const CleanseFieldConfig *field = selected())
        for (const CleanseFieldAction &action : field->actions())
            if (action.actionType() == kReplaceNull) {
                const QString stored = paramText(action.paramsWhenOn(), "replacementMode");
                mode = stored.isEmpty() ? QStringLiteral("defaultForType") : stored;
            }
    return mode;
}

// Switching on takes the mode from an action still in the list. Switching off removes that action,
// so switching on again starts from defaultForType.
void CleanseFieldsEditorModel::setReplaceNull(bool on) {
    if (const CleanseFieldConfig *field = selected())
        updateSelected(field->copyWith({}, {}, {}, {},
                                       withReplaceNull(field->actions(), on, replacementMode(), replacementText_)));
}

// Choosing a mode also enables the replacement, whatever its state before.
void CleanseFieldsEditorModel::setReplacementMode(const QString &mode) {
    if (const CleanseFieldConfig *field = selected())
        updateSelected(
            field->copyWith({}, {}, {}, {}, withReplaceNull(field->actions(), true, mode, replacementText_)));
}

// The text must be stored first, because setReplacementMode builds the action from
// replacementText_. Typing a value thus also selects custom mode.
void CleanseFieldsEditorModel::typeReplacementValue(const QString &text) {
    replacementText_ = text;
    setReplacementMode(QStringLiteral("custom"));
}

QString CleanseFieldsEditorModel::defaultReplacementLabel() const {
    const CleanseFieldConfig *field = selected();
    QString sql = QStringLiteral("''");
    if (field) {
        // A type for which no default can be built raises invalid_argument; the label then shows
        // an empty SQL string, so the panel can still be drawn.
        try {
            sql = defaultNullReplacementSql(field->formattedOutputTypeSql());
        } catch (const std::invalid_argument &) {
            sql = QStringLiteral("''");
        }
    }
    return QStringLiteral("Default for type (") + sql + QLatin1Char(')');
}

// ---- section 2

void CleanseFieldsEditorModel::typeOutputName(const QString &text) {
    // The box keeps the text exactly as typed while the field gets the trimmed name. Clearing the
    // box stores the source name, so the field is not left nameless while the user types.
    outNameText_ = text;
    if (const CleanseFieldConfig *field = selected()) {
        const QString name = text.trimmed();
        updateSelected(field->copyWith(name.isEmpty() ? field->sourceFieldName() : name));
    }
}

// ---- section 3

void CleanseFieldsEditorModel::writeConversion(const QString &type, const std::optional<FlexibleDateParseSpec> &spec) {
    // The output type and the conversion action are written in one step, so the two cannot name
    // different types.
    if (const CleanseFieldConfig *field = selected())
        updateSelected(field->copyWith({}, type, {}, {}, withConvertType(field->actions(), spec, true, type)));
}

void CleanseFieldsEditorModel::setConvertType(bool on) {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return;
    if (on) {
        writeConversion(CleanseFieldType::baseType(field->outputFieldType()), std::nullopt);
        return;
    }
    // Switching off also returns the output type to the field's own type; otherwise the old target
    // would remain on a field that is no longer converted.
    const QString own = normalizeAclTypeToCleanseType(currentType());
    updateSelected(field->copyWith({}, own, {}, {}, withConvertType(field->actions(), std::nullopt, false, own)));
    clearSuggestion();
}

QString CleanseFieldsEditorModel::shownOutputType() const {
    const CleanseFieldConfig *field = selected();
    const QString base = field ? CleanseFieldType::baseType(field->outputFieldType()) : QString();
    return outputTypes().contains(base) ? base : QStringLiteral("VARCHAR");
}

void CleanseFieldsEditorModel::chooseOutputType(const QString &type) {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return;
    const QString own = CleanseFieldType::baseType(normalizeAclTypeToCleanseType(currentType()));
    // Choosing the type the field already has means no conversion, so the action is removed. For a
    // DATE field, choosing DATE turns the conversion off and choosing VARCHAR writes one.
    if (type == own) {
        updateSelected(field->copyWith({}, type, {}, {}, withConvertType(field->actions(), std::nullopt, false, type)));
        clearSuggestion();
        return;
    }
    writeConversion(type, std::nullopt);
    if (!isDateType(type))
        clearSuggestion();
}

// The raw text stays in the box while the field gets a number: "1x" stays visible but stores 18
// until it parses.
void CleanseFieldsEditorModel::typePrecision(const QString &text) {
    precisionText_ = text;
    if (const CleanseFieldConfig *field = selected())
        updateSelected(field->copyWith({}, {}, std::optional<int>(wholeNumberOr(text, 18))));
}

void CleanseFieldsEditorModel::typeScale(const QString &text) {
    scaleText_ = text;
    if (const CleanseFieldConfig *field = selected())
        updateSelected(field->copyWith({}, {}, {}, std::optional<int>(wholeNumberOr(text, 2))));
}

FlexibleDateParseSpec CleanseFieldsEditorModel::dateSpec() const {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return {};
    const Json json = field->dateParseSpecJson();
    // A field with no stored date format gets the default specification, so callers need no
    // separate case for it.
    return json.is_object() ? FlexibleDateParseSpec::fromJson(json) : FlexibleDateParseSpec();
}

void CleanseFieldsEditorModel::chooseDateSpec(const FlexibleDateParseSpec &spec) {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return;
    // No suggestion is cleared here, because the hint below compares the new choice with it.
    writeConversion(CleanseFieldType::baseType(field->outputFieldType()), spec);
    if (spec.mode() == FlexibleDateParseMode::custom)
        hint_ = QStringLiteral("Custom strptime pattern");
    else if (spec.mode() == FlexibleDateParseMode::preset && suggested_ && spec.presetId()) {
        // With preset A suggested, choosing A confirms it, while choosing B names A's label as the
        // passed-over suggestion. Without a suggestion the hint stays as it was.
        hint_ = *spec.presetId() == *suggested_
                    ? QStringLiteral("Using suggested format.")
                    : QStringLiteral("Using your selection (suggested was ") +
                          DateFormatPickerModel::presetLabel(*suggested_) + QStringLiteral(").");
    }
}

void CleanseFieldsEditorModel::guessDateFormat() {
    // A default specification overwrites the chosen format.
    if (const CleanseFieldConfig *field = selected())
        writeConversion(CleanseFieldType::baseType(field->outputFieldType()), FlexibleDateParseSpec());
}

// ---- section 4

bool CleanseFieldsEditorModel::stringActionOn(const QString &type) const {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return false;
    // An action that is present but disabled counts as off.
    return std::any_of(field->actions().begin(), field->actions().end(), [&](const CleanseFieldAction &action) {
        return action.actionType() == type && action.enabled();
    });
}

void CleanseFieldsEditorModel::setStringAction(const QString &type, bool on) {
    const CleanseFieldConfig *field = selected();
    if (!field)
        return;
    std::optional<Json> params;
    // Only the case action takes parameters. The present mode is read first, so switching the
    // action on keeps a stored mode and otherwise uses "upper".
    if (type == kChangeCase && on)
        params = Json::object({{"caseMode", caseMode().toStdString()}});
    updateSelected(field->withAction(type, on, params));
}

QString CleanseFieldsEditorModel::caseMode() const {
    const CleanseFieldConfig *field = selected();
    return field ? field->changeCaseMode().value_or(QStringLiteral("upper")) : QStringLiteral("upper");
}

void CleanseFieldsEditorModel::setCaseMode(const QString &mode) {
    // Choosing a mode also turns the case action on.
    if (const CleanseFieldConfig *field = selected())
        updateSelected(field->withAction(kChangeCase, true, Json::object({{"caseMode", mode.toStdString()}})));
}

// ---- suggestion

bool CleanseFieldsEditorModel::wantsSuggestion() const {
    const CleanseFieldConfig *field = selected();
    return inputs_.canSuggest && field && field->convertTypeEnabled() &&
           isDateType(CleanseFieldType::baseType(field->outputFieldType()));
}

void CleanseFieldsEditorModel::clearSuggestion() {
    suggesting_ = false;
    suggested_.reset();
    hint_.clear();
}

void CleanseFieldsEditorModel::finishSuggestion(const QString &sourceName, const QStringList &samples) {
    // Samples load while the user can go on working, so a result for a field that is no longer
    // selected is dropped. selectField has already reset the suggestion state by then.
    if (sourceName != selected_)
        return;
    suggesting_ = false;
    const CleanseFieldConfig *field = selected();
    // The target type is read when the samples arrive, not when they were requested, so it follows
    // a change between DATE and TIMESTAMP made in the meantime.
    const bool timestamp = field && CleanseFieldType::baseType(field->outputFieldType()) == QLatin1String("TIMESTAMP");
    const FlexibleDateParseSpec spec =
        timestamp ? FlexibleDateParse::suggestTimestampSpec(samples) : FlexibleDateParse::suggestDateSpec(samples);
    // Only a preset with an id counts as a suggestion. Otherwise the hint tells an empty sample
    // apart from values that fit no format clearly enough.
    if (spec.mode() != FlexibleDateParseMode::preset || !spec.presetId() || spec.presetId()->isEmpty()) {
        suggested_.reset();
        hint_ = samples.isEmpty() ? QStringLiteral("No sample values available to suggest a format.")
                                  : QStringLiteral("Could not confidently suggest a format — pick one below.");
        return;
    }
    suggested_ = *spec.presetId();
    // The conversion itself is not touched; the suggested format takes effect only when it is
    // passed to chooseDateSpec.
    hint_ = QStringLiteral("Suggested: ") + DateFormatPickerModel::presetLabel(*suggested_) +
            QStringLiteral(" (→). Select it or choose another format.");
}

void CleanseFieldsEditorModel::failSuggestion(const QString &sourceName) {
    // A late failure for another field must not overwrite the hint of the one now selected.
    if (sourceName != selected_)
        return;
    suggesting_ = false;
    suggested_.reset();
    hint_ = QStringLiteral("Could not load samples for format suggestion.");
}

// ---- save

QString CleanseFieldsEditorModel::resolvedOutputTableName() const {
    return autoNumber_ ? QString() : outputTableName_.trimmed();
}

QString CleanseFieldsEditorModel::configText() const {
    // The panel is committed into a copy, so the text includes the latest panel input while the
    // method stays const.
    QList<CleanseFieldConfig> fields = fields_;
    commitPanel(fields);
    return CleanseFieldsConfig(2, fields, removeNullRows_, removeNullColumns_).serialize();
}

// Makes no checks, so it can return values that save would refuse.
TaskEditResult CleanseFieldsEditorModel::currentValues() const {
    return {.title = inputs_.taskName, .configuration = configText(), .outputTableName = resolvedOutputTableName()};
}

TaskEditorSaveOutcome CleanseFieldsEditorModel::save() const {
    // fields_ can be checked as it stands, because typeOutputName stores each typed name at once.
    if (const QString problem = validateNames(fields_); !problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    if (inputs_.quindleMode && !autoNumber_ && outputTableName_.trimmed().isEmpty())
        return TaskEditorSaveOutcome::refuse(QStringLiteral("Enter an output table name, or turn auto-numbering on."));
    // A type the generated SQL could not hold (a DECIMAL beyond its bounds) is refused rather than stored.
    QList<CleanseFieldConfig> fields = fields_;
    // The type check runs on a copy with the panel committed, so it sees the same precision and
    // scale that currentValues will write.
    commitPanel(fields);
    // Fields without an enabled conversion, or missing upstream, are passed over, so their stored
    // type cannot block the save.
    for (const CleanseFieldConfig &field : fields)
        if (field.convertTypeEnabled() && !field.missingSource())
            if (const QString problem = cleanseTypeSqlProblem(field.formattedOutputTypeSql()); !problem.isEmpty())
                return TaskEditorSaveOutcome::refuse(QStringLiteral("Field \"") + field.sourceFieldName() +
                                                     QStringLiteral("\": ") + problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
