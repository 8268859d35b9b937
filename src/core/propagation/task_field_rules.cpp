// The per-type output-field rules objects that the builder page and the propagation fall-back use.
#include "propagation/task_field_rules.h"

#include "model/codecs/benford_task_config.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/find_replace_config.h"
#include "model/codecs/summarize_config.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/output_field_names.h"

#include <QHash>
#include <QRegularExpression>

namespace kto {

using namespace field_rules;

namespace {

using Result = std::optional<FieldList>;

// The first input when it holds fields; most rules give nothing without one.
const FieldList *firstInput(const FieldLists &lists) {
    // The pointer aims into `lists`, so it is good only while the caller's lists live. Null covers
    // both no list at all and a first list without fields, which leaves callers a single test.
    return lists.isEmpty() || lists.first().isEmpty() ? nullptr : &lists.first();
}

Result copyOfFirst(const FieldLists &lists) {
    const FieldList *first = firstInput(lists);
    // The explicit Result gives both arms of the conditional a common type; a FieldList and
    // nullopt have none.
    return first ? Result(*first) : std::nullopt;
}

// The input once per name with categories normalised and no physical type or formula.
FieldList rebuiltFirstOfEachName(const FieldList &input) {
    FieldList out;
    for (const AclField &field : firstOfEachName(input))
        out.append(rebuilt(field));
    return out;
}

} // namespace

// Checks only how many lists arrive, not whether they hold fields. The calculateOutputFields
// methods therefore deal with empty lists themselves, often through firstInput.
bool FieldPropagationRules::validateInputFields(const FieldLists &inputFieldLists) const {
    const qsizetype count = inputFieldLists.size();
    switch (inputArity()) {
    case InputArity::none: return count == 0;
    case InputArity::exactlyOne: return count == 1;
    case InputArity::atMostOne: return count <= 1;
    case InputArity::atLeastTwo: return count >= 2;
    }
    // Each arity listed above returns, so this line serves a value outside them and rejects it.
    return false;
}

// Defines the two short methods of a rules class. `text` has to be a string literal because
// QStringLiteral builds its data at compile time, and a use takes no semicolon since the expansion
// ends in a function body.
#define KTO_RULES_BASICS(ClassName, arity, text)                                                                       \
    QString ClassName::description() const { return QStringLiteral(text); }                                            \
    InputArity ClassName::inputArity() const { return InputArity::arity; }

// Rules whose tasks have no output of their own: the task keeps what it has.
#define KTO_KEEPS_OUTPUT(ClassName, arity, text)                                                                       \
    KTO_RULES_BASICS(ClassName, arity, text)                                                                           \
    Result ClassName::calculateOutputFields(const FieldLists &, const Json &) const { return std::nullopt; }

// Rules that pass the first input through.
#define KTO_PASSES_THROUGH(ClassName, text)                                                                            \
    KTO_RULES_BASICS(ClassName, exactlyOne, text)                                                                      \
    Result ClassName::calculateOutputFields(const FieldLists &lists, const Json &) const { return copyOfFirst(lists); }

// These rules answer with an empty optional, which is not the same as an empty list. Nothing
// returned leaves the task's fields as they are, while the FieldList{} that some rules below
// return states that the output has no fields, as when the task is not configured yet.
KTO_KEEPS_OUTPUT(OpenTableFieldRules, none, "Open Table: No input fields, outputs all fields from selected table")
KTO_KEEPS_OUTPUT(DoScriptFieldRules, none, "Do Script: No input/output fields")
KTO_KEEPS_OUTPUT(ExternalScriptFieldRules, none, "External Script: No field flow; variables propagate through")
KTO_KEEPS_OUTPUT(ExportToExcelFieldRules, exactlyOne, "Export to Excel: Single input, no output fields")
KTO_KEEPS_OUTPUT(ExportToDelimitedFieldRules, exactlyOne, "Export to Delimited: Single input, no output fields")
KTO_KEEPS_OUTPUT(ExportToPngFieldRules, atMostOne,
                 "Export to PNG: Single input from Visualization or Benford, no output fields")
KTO_KEEPS_OUTPUT(VisualizationFieldRules, exactlyOne, "Visualization: Single input, no output fields")

KTO_PASSES_THROUGH(SortDataFieldRules, "Sort Data: Single input, outputs same fields as input")
KTO_PASSES_THROUGH(PythonFieldRules, "Python: Single input, outputs same fields as input (Stage 1)")
KTO_PASSES_THROUGH(CountFieldRules, "Count: Single input, outputs same fields as input")
KTO_PASSES_THROUGH(TotalFieldRules, "Total: Single input, outputs same fields as input")
KTO_PASSES_THROUGH(StatisticsFieldRules,
                   "Statistics: Single input, outputs same fields as input; exposes aggregate variables")
KTO_PASSES_THROUGH(SampleFieldRules, "Sample: Single input, outputs same fields as input")
KTO_PASSES_THROUGH(CommentsRules, "Comments: Single input, outputs same fields as input")

KTO_RULES_BASICS(ExtractDataFieldRules, exactlyOne, "Extract Data: Single input, outputs selected fields or all fields")
Result ExtractDataFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const QStringList selected = configList(configuration, "selectedFields");
    // An empty selection means the whole input, not an empty output.
    return selected.isEmpty() ? *first : fieldsInNameOrder(*first, selected); // the order its SELECT lists
}

// Starts from the first input's fields and lets later inputs contribute only names not there yet,
// so where two inputs share a name the earlier field's type and length stand. Inputs (ID, Name)
// and (ID, City) give ID, Name, City. The guard asks for a list rather than calling firstInput, so
// a first input without fields does not stop the later ones from adding theirs.
KTO_RULES_BASICS(AppendFieldRules, atLeastTwo, "Append: Multiple inputs, outputs combined fields")
Result AppendFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    if (lists.isEmpty())
        return std::nullopt;
    OutputBuilder out;
    for (const AclField &field : lists.first())
        out.add(field);
    for (qsizetype i = 1; i < lists.size(); ++i)
        for (const AclField &field : lists.at(i))
            out.addIfNew(field);
    // The marker is looked for anywhere in the stored text. Because the column goes through
    // addIfNew, an input that already has Source_Table keeps its own field and no second one is
    // added.
    if (configText(configuration, "inputData").contains(QLatin1String("|SOURCETABLE")))
        out.addIfNew(AclField(QStringLiteral("Source_Table"), QStringLiteral("Character"), 0, 50));
    return out.fields();
}

// Places the primary selection first, then the secondary selections in input order. The order
// matters because a clash is judged against what has been placed so far: with ID selected from
// three inputs, the first stays ID, the next becomes ID2 and the last ID3.
KTO_RULES_BASICS(JoinTableFieldRules, atLeastTwo,
                 "Join Table: Multiple inputs, outputs selected fields with suffix for duplicates")
Result JoinTableFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    // Only the number of lists is tested, so a list without fields is let through here, where
    // firstInput would refuse it.
    if (lists.size() < 2)
        return std::nullopt;
    OutputBuilder out;
    for (const AclField &field : fieldsNamed(lists.first(), configList(configuration, "primarySelectedFields")))
        out.add(field);
    for (qsizetype i = 1; i < lists.size(); ++i) {
        // The key number equals the list index, so the second list, at index 1, reads
        // secondarySelectedFields1.
        const std::string key = "secondarySelectedFields" + std::to_string(i);
        // A field that does not clash goes in as it is; only a renamed one is rebuilt. The names
        // are read from the builder for each field, so two clashing fields of the same input are
        // kept apart as well.
        for (const AclField &field : fieldsNamed(lists.at(i), configList(configuration, key.c_str())))
            out.add(out.has(field.name()) ? rebuilt(field, joinSecondaryOutputName(field.name(), out.names())) : field);
    }
    return out.fields();
}

// The output columns come from benfordWorkflowOutputFields and do not depend on the input's
// fields, which only have to be there. A blank benfordField together with a blank inputData counts
// as not configured and gives an empty list; either one filled in is enough.
KTO_RULES_BASICS(BenfordAnalysisFieldRules, exactlyOne,
                 "Benford Analysis: Single numeric field input; outputs Benford digit statistics table")
Result BenfordAnalysisFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    if (!firstInput(lists))
        return std::nullopt;
    if (configText(configuration, "benfordField").trimmed().isEmpty() &&
        configText(configuration, "inputData").trimmed().isEmpty())
        return FieldList{};
    return benfordWorkflowOutputFields();
}

// The detection names and the additional names are joined into one list before the lookup, so a
// single call to fieldsNamed settles both.
KTO_RULES_BASICS(DuplicatesFieldRules, exactlyOne, "Duplicates: Single input, outputs selected fields")
Result DuplicatesFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    // The configuration map carries the selection under these keys.
    return fieldsNamed(*first, configList(configuration, "duplicateDetectionFields") +
                                   configList(configuration, "additionalFields"));
}

// Reads just the row, column and subtotal lists, joined in that order. A field used only as a
// value therefore does not show up unless one of these lists names it too.
KTO_RULES_BASICS(CrossTabFieldRules, exactlyOne, "Cross Tab: Single input, outputs selected fields")
Result CrossTabFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    return fieldsNamed(*first, configList(configuration, "rowFields") + configList(configuration, "columnFields") +
                                   configList(configuration, "subtotalFields"));
}

namespace {

// The column a value spec gives: a count is a whole number and a concatenation text whatever the field
// holds (the engine types them BIGINT and VARCHAR); the other methods keep the field's own type.
AclField summarizeValueField(const QString &name, CrosstabAggMethod method, const AclField &field) {
    using M = CrosstabAggMethod;
    // A missing length becomes 12: a field of length 0 gives 12, and one of length 8 keeps 8.
    const int length = field.length() < 1 ? 12 : field.length();
    if (method == M::count || method == M::countAll || method == M::countDistinct ||
        method == M::countDistinctNonNull || method == M::countNull || method == M::countBlank ||
        method == M::countNonBlank)
        return AclField(name, QStringLiteral("Numeric"), field.startPosition(), length, 0);
    if (method == M::concat)
        return AclField(name, QStringLiteral("Character"), field.startPosition(), length);
    // Type and decimals are fixed here, so the source field's own type and decimals play no part.
    if (method == M::stdDev || method == M::variance)
        return AclField(name, QStringLiteral("Numeric"), field.startPosition(), length, 2);
    const bool textual =
        method == M::first || method == M::last || method == M::mode || method == M::longest || method == M::shortest;
    // `textual` matters only when the source field has no type. An untyped field then gives
    // Character for the methods listed above and Numeric for the rest; a typed field keeps its
    // type either way.
    const QString type =
        !field.type().isEmpty() ? field.type() : QString::fromLatin1(textual ? "Character" : "Numeric");
    return AclField(name, type, field.startPosition(), length, field.decimals());
}

} // namespace

// Builds the columns in the order groups, values, other fields, record count. Each goes through
// addIfNew, so the earlier column wins where two share a name. The record count has to come last,
// as its name is chosen against the names already placed.
KTO_RULES_BASICS(SummarizeFieldRules, exactlyOne, "Summarize: Single input, outputs selected fields")
Result SummarizeFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const QString text = configText(configuration, "inputData");
    // There is an input but no configuration, so the answer is a definite empty list rather than
    // nothing.
    if (text.isEmpty())
        return FieldList{};
    const SummarizeConfig config = SummarizeConfig::parse(text);
    const auto source = [first](const QString &name) { return fieldOr(*first, name); };
    OutputBuilder out;
    for (const QString &entry : config.summarizeOnFields()) {
        // summarizeGroupColumn needs the field's type to tell whether a date part applies, and the
        // type is found by the bare field name. The part after the colon is therefore cut off here
        // first.
        const QString fieldName = entry.section(QLatin1Char(':'), 0, 0);
        const AclField field = source(fieldName);
        // Over a Datetime field, "Posted:month" gives Posted_Month as Numeric of length 10, and
        // "Posted:weekday" gives Posted_DayOfWeek as Character of length 20. Over a Character
        // field both come back with an empty datePart, and the field itself is the group.
        const SummarizeGroupColumn column = summarizeGroupColumn(entry, field.type());
        if (column.datePart.isEmpty())
            out.addIfNew(rebuilt(field));
        else if (column.datePart == QLatin1String("weekday"))
            out.addIfNew(AclField(column.outputName, QStringLiteral("Character"), 0, 20));
        else
            out.addIfNew(AclField(column.outputName, QStringLiteral("Numeric"), 0, 10, 0));
    }
    const QStringList outputNames = config.valueOutputNames();
    // Specs and names are paired by index. The double bound keeps both reads in range should the
    // two lists differ in length.
    for (qsizetype i = 0; i < config.valueSpecs().size() && i < outputNames.size(); ++i) {
        const CrosstabAggSpec &spec = config.valueSpecs().at(i);
        const AclField field = source(spec.fieldName());
        out.addIfNew(summarizeValueField(outputNames.at(i), spec.method(), field));
    }
    for (const QString &name : config.otherFields())
        out.addIfNew(rebuilt(source(name)));
    // Without a group field there is no record count. If a column named Count is already placed,
    // the new one is COUNT1, since the helper compares names without regard to letter case.
    if (!config.summarizeOnFields().isEmpty())
        out.addIfNew(AclField(summarizeGroupRecordCountColumnName(out.names()), QStringLiteral("Numeric"), 0, 12, 0));
    return out.fields();
}

KTO_RULES_BASICS(SequenceFieldRules, exactlyOne, "Sequence: Single input, outputs input fields + gap_id + gap_side")
Result SequenceFieldRules::calculateOutputFields(const FieldLists &lists, const Json &) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    FieldList out = *first;
    // Each name is tested on its own, so an input that already holds gap_id keeps that field and
    // only gap_side is appended.
    for (const char *name : {"gap_id", "gap_side"})
        if (!findField(*first, QString::fromLatin1(name)))
            out.append(AclField(QString::fromLatin1(name), QStringLiteral("Numeric"), 0, 10, 0));
    return out;
}

// Takes each of four settings from the configuration map when its key is present, else from the
// parsed inputData text, and treats the mix as one config. Detail fields come first, then the
// attribute column, then the value column. addIfNew drops a later one whose name is already
// placed.
KTO_RULES_BASICS(UnpivotFieldRules, exactlyOne, "Unpivot: detail fields + attribute (String) + value column")
Result UnpivotFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const UnpivotConfig parsed = UnpivotConfig::parse(configText(configuration, "inputData"));
    // The presence of the key decides, not its content. An empty detailFields list in the map
    // still overrides the parsed one and leads to the empty result below.
    const auto listOr = [&configuration](const char *key, const QStringList &fallback) {
        return configuration.contains(key) ? configList(configuration, key) : fallback;
    };
    const auto textOr = [&configuration](const char *key, const QString &fallback) {
        // Trimming makes a column name of blanks count as missing in the check below.
        return (configuration.contains(key) ? configText(configuration, key) : fallback).trimmed();
    };
    const UnpivotConfig config(
        listOr("detailFields", parsed.detailFields()), listOr("unpivotFields", parsed.unpivotFields()),
        textOr("attributeColumn", parsed.attributeColumn()), textOr("valueColumn", parsed.valueColumn()));
    if (config.detailFields().isEmpty() || config.unpivotFields().isEmpty() || config.attributeColumn().isEmpty() ||
        config.valueColumn().isEmpty())
        return FieldList{};
    OutputBuilder out;
    for (const QString &name : config.detailFields())
        out.addIfNew(rebuilt(fieldOr(*first, name)));
    out.addIfNew(AclField(config.attributeColumn(), QStringLiteral("Character"), 0, 50));
    // The value column's type is not fixed here as the attribute's is; the config works it out
    // from the input's fields.
    out.addIfNew(config.resolveValueField(*first));
    return out.fields();
}

KTO_RULES_BASICS(UniqueFieldRules, exactlyOne, "Unique: all input fields + UniqueStatus (Character)")
Result UniqueFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    // Here an empty list, and not just a missing key, sends the search on to inputData, in
    // contrast to the Unpivot rules.
    QStringList keys = configList(configuration, "keyFields");
    if (keys.isEmpty())
        keys = UniqueConfig::parse(configText(configuration, "inputData")).keyFields();
    if (keys.isEmpty())
        return FieldList{};
    // The keys decide only whether there is any output; the fields come from the whole input. A
    // UniqueStatus field already in the input stays as it is and is not doubled.
    FieldList out = rebuiltFirstOfEachName(*first);
    if (!findField(out, QStringLiteral("UniqueStatus")))
        out.append(AclField(QStringLiteral("UniqueStatus"), QStringLiteral("Character"), 0, 20));
    return out;
}

KTO_RULES_BASICS(TextToColumnsFieldRules, exactlyOne, "Text to Columns: all inputs + split columns (Character)")
Result TextToColumnsFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const TextToColumnsConfig config = TextToColumnsConfig::parse(configText(configuration, "inputData"));
    if (!config.isComplete())
        return FieldList{};
    OutputBuilder out;
    // Input fields go in first, so a split column whose name matches one of them adds nothing.
    for (const AclField &field : rebuiltFirstOfEachName(*first))
        out.add(field);
    for (const QString &name : config.outputColumnNames())
        out.addIfNew(AclField(name, QStringLiteral("Character"), 0, 255));
    return out.fields();
}

KTO_RULES_BASICS(RunningTotalsFieldRules, exactlyOne,
                 "Running Totals: passthrough all input fields plus RunningTotal_<totalled field>")
Result RunningTotalsFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const QString text = configText(configuration, "inputData");
    // The inputData text wins; the totalFields list is read only when that text is empty.
    const QStringList names =
        text.isEmpty() ? configList(configuration, "totalFields") : runningTotalFieldNames(text, true);
    return runningTotalsOutputFields(*first, names);
}

// Reads a name and a formula, settles the new field's category and appends the field to the input.
// The text "Net|Gross-Tax" gives the name Net and the formula Gross-Tax; if the category comes out
// as Numeric, the field has length 15 and 2 decimals.
KTO_RULES_BASICS(DefineFieldRules, exactlyOne,
                 "Define Field: Single input, outputs input fields plus newly defined field")
Result DefineFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const QString text = configText(configuration, "inputData");
    // A definition whose parts hold "|" is stored as JSON; splitting that text would name the field "{...".
    const QStringList parts = text.split(QLatin1Char('|'));
    const auto definition = jsonFormDefineField(text);
    // The JSON form takes precedence over the split parts. Reading parts.first() is valid even for
    // empty text, because split then returns one empty part.
    const QString name = definition ? definition->first : parts.first();
    // Without a usable definition the input passes through unchanged. The JSON form is not held to
    // the two-part rule, and for the plain form this check is what makes parts.at(1) below a valid
    // read.
    if (text.isEmpty() || (!definition && parts.size() < 2) || name.isEmpty())
        return *first;
    const QString formula = definition ? definition->second : parts.at(1);
    // The category is settled in three steps, each tried only when the one before gave nothing: a
    // type confirmed in the configuration, an obvious one from the formula, then the full
    // detection, which ends in a Character fallback.
    QString category = FieldDefinition::confirmedAclTypeFromConfig(text).value_or(QString());
    if (category.isEmpty())
        category = syncAclCategoryIfObvious(formula, *first).value_or(QString());
    if (category.isEmpty())
        category = AclFieldTypeDetector::detectFieldType(formula, *first);
    // Defining a name that already exists replaces that field, whatever its letter case, and moves
    // it to the end: Amount, Posted with a new "amount" becomes Posted, amount.
    FieldList out;
    for (const AclField &field : *first)
        if (field.name().toLower() != name.toLower())
            out.append(field);
    out.append(AclField(name, category, 0, AclFieldTypeDetector::getDefaultLength(category),
                        AclFieldTypeDetector::getDefaultDecimals(category)));
    return out;
}

// The task may stand without an input, so a missing or empty one gives an empty list here, where
// copyOfFirst alone would give nothing.
KTO_RULES_BASICS(SetVariableRules, atMostOne, "Set Variable: Zero or one input, outputs same fields as input")
Result SetVariableRules::calculateOutputFields(const FieldLists &lists, const Json &) const {
    return copyOfFirst(lists).value_or(FieldList{});
}

KTO_RULES_BASICS(FlattenFileRules, exactlyOne,
                 "Flatten File: Single input, outputs other fields, original field, and flattened field with suffix")
Result FlattenFileRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    return flattenFileOutputFields(configText(configuration, "inputData"), *first);
}

KTO_RULES_BASICS(CleanseFieldsRules, exactlyOne,
                 "Cleanse Fields: Single input; passthrough with optional rename, type convert, NULL replace")
Result CleanseFieldsRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    return CleanseFieldsConfig::parse(configText(configuration, "inputData")).calculateOutputFields(*first);
}

// The fields come from the configuration alone, which is why the input lists are left unnamed and
// unread.
KTO_RULES_BASICS(MacroInputFieldRules, none, "Macro Input: No upstream fields; outputs defined m_ contract fields")
Result MacroInputFieldRules::calculateOutputFields(const FieldLists &, const Json &configuration) const {
    return macroFieldContracts().fieldsFromInputConfig(configText(configuration, "inputData"));
}

KTO_RULES_BASICS(MacroOutputFieldRules, exactlyOne,
                 "Macro Output: Single input; passthrough all fields plus Output-created/renames")
Result MacroOutputFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    return macroFieldContracts().fieldsFromOutputConfig(configText(configuration, "inputData"), *first);
}

// The input is optional, so a missing list is handed on as an empty one. The contract code is
// asked in either case, and there is no early return as in the rules that need an input.
KTO_RULES_BASICS(MacroInstanceFieldRules, atMostOne,
                 "Macro: Single optional input; passthrough incoming fields plus Output-created fields")
Result MacroInstanceFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    return macroFieldContracts().instanceOutputFields(configText(configuration, "inputData"),
                                                      lists.isEmpty() ? FieldList{} : lists.first());
}

QString FindReplaceFieldRules::description() const {
    return QStringLiteral("Find and Replace: F fields (+ appended R fields when Append mode)");
}

// Asks for more than a count: the first two lists must both hold fields. Further lists are
// accepted, but the output calculation below does not read them.
bool FindReplaceFieldRules::validateInputFields(const FieldLists &lists) const {
    return lists.size() >= 2 && !lists.at(0).isEmpty() && !lists.at(1).isEmpty();
}

// Gives the fields of the first list, one per name, and in append mode adds the chosen fields of
// the second. An incomplete configuration gives an empty list, and in other modes the second list
// has no effect on the result.
Result FindReplaceFieldRules::calculateOutputFields(const FieldLists &lists, const Json &configuration) const {
    const FieldList *first = firstInput(lists);
    if (!first)
        return std::nullopt;
    const FindReplaceConfig config = FindReplaceConfig::parse(configText(configuration, "inputData"));
    if (!config.isComplete())
        return FieldList{};
    OutputBuilder out;
    for (const AclField &field : rebuiltFirstOfEachName(*first))
        out.add(field);
    if (config.replaceMode() == FindReplaceReplaceMode::append) {
        // Only the first list has been checked by now, so the second may be missing and at(1) out
        // of range. An empty list then sends each append field to the Character fallback below.
        const FieldList replace = lists.size() > 1 ? lists.at(1) : FieldList{};
        for (const QString &name : config.appendFields()) {
            // The taken names are read afresh on each pass, so that an append field is also kept
            // apart from the ones added just before it.
            const QString outputName = findReplaceAppendOutputName(name, out.nameSet());
            const AclField *source = findField(replace, name);
            // A name not found in the second list still gets its column, as Character of length 0,
            // so a configured column does not drop out of the result. A found field that has no
            // decimals gets 0.
            out.add(source ? AclField(outputName, source->type(), source->startPosition(), source->length(),
                                      source->decimals().value_or(0))
                           : AclField(outputName, QStringLiteral("Character"), 0, 0, 0));
        }
    }
    return out.fields();
}

// Returns a new object that the caller owns, and never null. A type without a case of its own gets
// the macro instance rules through the default, so a new task type has to be listed here or it
// will be treated as a macro.
std::unique_ptr<FieldPropagationRules> TaskFieldRules::getRulesForTaskType(TaskType type) {
    switch (type) {
    case TaskType::openTable: return std::make_unique<OpenTableFieldRules>();
    case TaskType::doScript:
    // Both types share one class, so a flow step also reports the Do Script description.
    case TaskType::doFlow: return std::make_unique<DoScriptFieldRules>();
    case TaskType::externalScript: return std::make_unique<ExternalScriptFieldRules>();
    case TaskType::extractData: return std::make_unique<ExtractDataFieldRules>();
    case TaskType::append: return std::make_unique<AppendFieldRules>();
    case TaskType::sortData: return std::make_unique<SortDataFieldRules>();
    case TaskType::python: return std::make_unique<PythonFieldRules>();
    case TaskType::joinTable: return std::make_unique<JoinTableFieldRules>();
    case TaskType::exportToExcel: return std::make_unique<ExportToExcelFieldRules>();
    case TaskType::exportToDelimited: return std::make_unique<ExportToDelimitedFieldRules>();
    case TaskType::exportToPng: return std::make_unique<ExportToPngFieldRules>();
    case TaskType::visualization: return std::make_unique<VisualizationFieldRules>();
    case TaskType::count: return std::make_unique<CountFieldRules>();
    case TaskType::total: return std::make_unique<TotalFieldRules>();
    case TaskType::statistics: return std::make_unique<StatisticsFieldRules>();
    case TaskType::benfordAnalysis: return std::make_unique<BenfordAnalysisFieldRules>();
    case TaskType::duplicates: return std::make_unique<DuplicatesFieldRules>();
    case TaskType::summarize: return std::make_unique<SummarizeFieldRules>();
    case TaskType::sequence: return std::make_unique<SequenceFieldRules>();
    case TaskType::crosstab: return std::make_unique<CrossTabFieldRules>();
    case TaskType::unpivot: return std::make_unique<UnpivotFieldRules>();
    case TaskType::unique: return std::make_unique<UniqueFieldRules>();
    case TaskType::findAndReplace: return std::make_unique<FindReplaceFieldRules>();
    case TaskType::textToColumns: return std::make_unique<TextToColumnsFieldRules>();
    case TaskType::sample: return std::make_unique<SampleFieldRules>();
    case TaskType::runningTotals: return std::make_unique<RunningTotalsFieldRules>();
    case TaskType::defineField: return std::make_unique<DefineFieldRules>();
    case TaskType::setVariable: return std::make_unique<SetVariableRules>();
    case TaskType::comments: return std::make_unique<CommentsRules>();
    case TaskType::flattenFile: return std::make_unique<FlattenFileRules>();
    case TaskType::cleanseFields: return std::make_unique<CleanseFieldsRules>();
    case TaskType::macroInput: return std::make_unique<MacroInputFieldRules>();
    case TaskType::macroOutput: return std::make_unique<MacroOutputFieldRules>();
    default: return std::make_unique<MacroInstanceFieldRules>();
    }
}

// ---- AclFieldTypeDetector

qint64 AclFieldTypeDetector::getDefaultLength(const QString &category) {
    // The keys are lower case to match the lowered category, so "Datetime" and "DATETIME" both
    // give 20. A category not in the table, an empty one included, gets 50, the same as Character.
    static const QHash<QString, qint64> lengths = {
        {"character", 50}, {"numeric", 15}, {"datetime", 20}, {"logical", 1}};
    return lengths.value(category.toLower(), 50);
}

std::optional<int> AclFieldTypeDetector::getDefaultDecimals(const QString &category) {
    // An empty optional, rather than 0, marks a category to which decimals do not apply.
    return category.toLower() == QLatin1String("numeric") ? std::optional<int>(2) : std::nullopt;
}

namespace {

bool isQuoted(const QString &text) {
    // The size test stops a lone quote mark from counting as both the opening and the closing one.
    // Both ends must carry the same kind of mark.
    return text.size() >= 2 && ((text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) ||
                                (text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))));
}

bool isNumberText(const QString &text) {
    // Accepts an optional sign and digits with or without a point and an exponent, such as 12,
    // -0.5, .5, 5. and 1e3. Separators fail, so 1,000 is not a number here, and NaN and Infinity
    // must be spelled in exactly this case.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?((\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|NaN|Infinity)$)"));
    return number.match(text).hasMatch();
}

bool isDateLiteral(const QString &text) {
    // Tests the shape only: 2024-01-31, 01/31/2024 and 01-31-2024 pass, and whether the month and
    // day exist is not looked at. The anchors matter, as a longer formula that merely contains a
    // date would pass without them.
    static const QRegularExpression date(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}|\d{2}/\d{2}/\d{4}|\d{2}-\d{2}-\d{4})$)"));
    return date.match(text).hasMatch();
}

// Takes the text before the first parenthesis as a function name and looks up its category.
// "ACL_To_Numeric(x)" loses "ACL_" and then its other underscore, which leaves ToNumeric and so
// Numeric. A formula without a parenthesis gives an empty result. The whole text before the
// parenthesis has to be the name, so "1 + Round(x)" finds no entry.
QString functionCategory(const QString &formula) {
    // Built on the first call and reused after that. Keys are matched in exact case and must hold
    // no underscore, since the name looked up has had its underscores removed.
    static const QHash<QString, QString> categories = [] {
        QHash<QString, QString> map;
        const auto add = [&map](const char *category, std::initializer_list<const char *> names) {
            for (const char *name : names)
                map.insert(QString::fromLatin1(name), QString::fromLatin1(category));
        };
        add("Character", {"String", "Trim", "Upper", "Lower", "Left", "Right", "Mid", "Concatenate", "Substring",
                          "Replace", "Pad", "ToCharacter"});
        add("Numeric", {"Number", "Integer", "Round", "Ceiling", "Floor",  "Abs",     "Sqrt",    "Power",    "Log",
                        "Exp",    "Sin",     "Cos",   "Tan",     "Sum",    "Average", "Count",   "Min",      "Max",
                        "Year",   "Month",   "Day",   "Hour",    "Minute", "Second",  "Weekday", "ToNumeric"});
        add("DATETIME", {"Date", "Today", "Now", "ToDate"});
        add("LOGICAL", {"If", "And", "Or", "Not", "IsBlank", "IsNull", "ToLogical"});
        return map;
    }();
    const qsizetype paren = formula.indexOf(QLatin1Char('('));
    if (paren < 0)
        return {};
    QString name = formula.left(paren).trimmed();
    // The prefix has to go before the underscores do. In the other order "ACL_Trim" would become
    // "ACLTrim" and match no key.
    name.remove(QLatin1String("ACL_"));
    name.remove(QLatin1Char('_'));
    // The table spells some categories in capitals, so the result goes through the same
    // normalising as a field's type does in detectFieldType.
    return normalizeAclFieldCategory(categories.value(name));
}

} // namespace

// Works through a chain in which the first hit wins: an obvious case, quoted text, a number, a
// date, a logical word, the type of a field the formula mentions, the function it starts with, and
// at last Character. The literal tests have to precede the field scan, or quoted text such as
// "Amount due" could take the type of a field named Amount.
QString AclFieldTypeDetector::detectFieldType(const QString &rawFormula, const FieldList &inputFields) {
    if (rawFormula.isEmpty())
        return QStringLiteral("Character");
    const QString formula = rawFormula.trimmed();
    if (const std::optional<QString> obvious = syncAclCategoryIfObvious(formula, inputFields))
        return *obvious;
    if (isQuoted(formula))
        return QStringLiteral("Character");
    if (isNumberText(formula))
        return QStringLiteral("Numeric");
    if (isDateLiteral(formula))
        return QStringLiteral("Datetime");
    static const QStringList logicalWords = {"true", "false", "yes", "no"};
    if (logicalWords.contains(formula.toLower()))
        return QStringLiteral("Logical");
    // The first field in input order whose name occurs in the formula, in exact case, decides
    // ahead of the function name. Unnamed fields are skipped because contains() is true for an
    // empty text, which would end the scan at once.
    for (const AclField &field : inputFields)
        if (!field.name().isEmpty() && formula.contains(field.name()))
            return normalizeAclFieldCategory(field.type());
    const QString byFunction = functionCategory(formula);
    return byFunction.isEmpty() ? QStringLiteral("Character") : byFunction;
}

} // namespace kto
