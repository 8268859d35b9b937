// Output fields of a canvas task by its display name, and how incoming field lists are stored.
#include "propagation/field_propagation_rules.h"

#include "macros/macro_field_mapper.h"
#include "model/codecs/benford_task_config.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/duplicates_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/join_table_config.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/output_field_names.h"
#include "propagation/task_field_rules.h"
#include "propagation/task_rule_groups.h"

#include <QRegularExpression>
#include <mutex>

namespace kto {

using namespace field_rules;

// ---- injected collaborators

namespace {

ExpressionCategoryInference &installedInference() {
    static ExpressionCategoryInference inference;
    return inference;
}

// Run paths install the inference on worker threads while the page may be propagating.
std::mutex &inferenceMutex() {
    static std::mutex mutex;
    return mutex;
}

// The macro subsystem's contracts unless a caller installs others.
MacroFieldContracts defaultMacroContracts() {
    return {[](const QString &inputData) {
                return MacroFieldMapper::fieldsFromInputConfig(MacroInputConfig::parse(inputData));
            },
            [](const QString &inputData, const FieldList &input) {
                return MacroFieldMapper::fieldsFromOutputConfig(MacroOutputConfig::parse(inputData), input);
            },
            [](const QString &inputData, const FieldList &input) {
                return MacroFieldMapper::instanceOutputFields(MacroCallingConfig::parse(inputData).outputFields, input);
            }};
}

MacroFieldContracts &installedMacroContracts() {
    static MacroFieldContracts contracts = defaultMacroContracts();
    return contracts;
}

} // namespace

std::optional<QString> obviousExpressionCategory(const QString &rawFormula, const FieldList &fields) {
    const QString formula = rawFormula.trimmed();
    if (formula.isEmpty())
        return QStringLiteral("Character");
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    if (number.match(formula).hasMatch())
        return QStringLiteral("Numeric");
    if (formula.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        formula.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Logical");
    if (formula.size() >= 2 && formula.startsWith(QLatin1Char('\'')) && formula.endsWith(QLatin1Char('\'')))
        return QStringLiteral("Character");
    static const QRegularExpression reference(QStringLiteral(R"(^([A-Za-z_][A-Za-z0-9_]*|"([^"]|"")+")$)"));
    if (reference.match(formula).hasMatch()) {
        QString name = formula;
        if (name.startsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        for (const AclField &field : fields)
            if (field.name().compare(name, Qt::CaseInsensitive) == 0)
                return normalizeAclFieldCategory(field.type());
    }
    return std::nullopt;
}

void setExpressionCategoryInference(ExpressionCategoryInference inference) {
    std::lock_guard lock(inferenceMutex());
    installedInference() = std::move(inference);
}

std::optional<QString> syncAclCategoryIfObvious(const QString &formula, const FieldList &fields) {
    ExpressionCategoryInference inference;
    {
        std::lock_guard lock(inferenceMutex());
        inference = installedInference();
    }
    return inference ? inference(formula, fields) : obviousExpressionCategory(formula, fields);
}

void setMacroFieldContracts(MacroFieldContracts contracts) {
    const MacroFieldContracts defaults = defaultMacroContracts();
    if (!contracts.fieldsFromInputConfig)
        contracts.fieldsFromInputConfig = defaults.fieldsFromInputConfig;
    if (!contracts.fieldsFromOutputConfig)
        contracts.fieldsFromOutputConfig = defaults.fieldsFromOutputConfig;
    if (!contracts.instanceOutputFields)
        contracts.instanceOutputFields = defaults.instanceOutputFields;
    installedMacroContracts() = std::move(contracts);
}

const MacroFieldContracts &macroFieldContracts() { return installedMacroContracts(); }

namespace {

thread_local TaskIdIndexScope *innermostScope = nullptr;

} // namespace

TaskIdIndexScope::TaskIdIndexScope(const QList<RaruzazizTask> &tasks) {
    if (positionIn(tasks, QString()))
        return; // an outer scope indexes this list
    data_ = tasks.constData();
    size_ = tasks.size();
    positions_.reserve(size_);
    for (qsizetype i = 0; i < size_; ++i)
        if (!positions_.contains(tasks.at(i).id))
            positions_.insert(tasks.at(i).id, i);
    outer_ = innermostScope;
    innermostScope = this;
    active_ = true;
}

TaskIdIndexScope::~TaskIdIndexScope() {
    if (active_)
        innermostScope = outer_;
}

std::optional<qsizetype> TaskIdIndexScope::positionIn(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const TaskIdIndexScope *scope = innermostScope; scope; scope = scope->outer_)
        if (scope->data_ == tasks.constData() && scope->size_ == tasks.size()) {
            const qsizetype at = scope->positions_.value(id, -1);
            // A task renamed against the scope's terms is searched for.
            if (at >= 0 && tasks.at(at).id != id)
                return std::nullopt;
            return at;
        }
    return std::nullopt;
}

const RaruzazizTask *findTaskById(const QList<RaruzazizTask> &tasks, const QString &id) {
    if (const std::optional<qsizetype> at = TaskIdIndexScope::positionIn(tasks, id))
        return *at < 0 ? nullptr : &tasks.at(*at);
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

RaruzazizTask *findTaskById(QList<RaruzazizTask> &tasks, const QString &id) {
    if (const std::optional<qsizetype> at = TaskIdIndexScope::positionIn(tasks, id))
        return *at < 0 ? nullptr : &tasks[*at];
    for (RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

// ---- output fields by display name

namespace {

Json configurationOf(const RaruzazizTask &task) {
    try {
        return task.getTaskConfiguration();
    } catch (const std::exception &) {
        return task_configuration::baseEntries(task.inputData, task.filter, task.exportFilename, task.outputTableName);
    }
}

bool isTrue(const Json &configuration, const char *key) {
    const auto it = configuration.find(key);
    if (it == configuration.end())
        return false;
    return (it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get<std::string>() == "true");
}

FieldList extractDataFields(const FieldList &input, const Json &configuration) {
    const QStringList selected = configList(configuration, "selectedFields");
    // The extract selects its fields in the order chosen, so its table has them in that order.
    return isTrue(configuration, "selectSpecificFields") && !selected.isEmpty() ? fieldsInNameOrder(input, selected)
                                                                                : input;
}

FieldList duplicatesFields(const RaruzazizTask &task, const FieldList &input, const Json &configuration) {
    const QStringList rules = configList(configuration, "duplicateDetectionFields");
    const QStringList others = configList(configuration, "additionalFields");
    if (rules.isEmpty() && others.isEmpty())
        return {};
    FieldList selected = fieldsNamed(input, rules + others);
    const DuplicatesConfig config = DuplicatesConfig::parse(task.inputData);
    if (!config.hasRuleBlock())
        return selected;
    FieldList out = {AclField(QStringLiteral("DuplicateGroup"), QStringLiteral("Numeric"), 0, 10, 0),
                     AclField(QStringLiteral("MatchScore"), QStringLiteral("Numeric"), 0, 12, 2)};
    out += selected;
    for (const QString &name : config.fieldScoreColumnNames())
        out.append(name.endsWith(QLatin1String("_Result")) ? AclField(name, QStringLiteral("Character"), 0, 12, 0)
                                                           : AclField(name, QStringLiteral("Numeric"), 0, 12, 2));
    return out;
}

FieldList crossTabFields(const FieldList &input, const Json &configuration) {
    const QStringList names = configList(configuration, "rowFields") + configList(configuration, "columnFields") +
                              configList(configuration, "subtotalFields");
    return names.isEmpty() ? FieldList{} : fieldsNamed(input, names);
}

FieldList defineFieldFields(const RaruzazizTask &task, const FieldList &input, const Json &configuration) {
    QString name = configText(configuration, "fieldName").trimmed();
    QString formula = configText(configuration, "formula").trimmed();
    // The JSON form (a definition whose parts hold "|") gives its entries through the configuration only.
    if (!task.inputData.isEmpty() && !jsonFormDefineField(task.inputData)) {
        const QStringList parts = task.inputData.split(QLatin1Char('|'));
        if (name.isEmpty())
            name = parts.first().trimmed();
        if (formula.isEmpty() && parts.size() >= 2)
            formula = parts.at(1).trimmed();
    }
    if (name.isEmpty() || formula.isEmpty())
        return input;
    QString type = FieldDefinition::confirmedAclTypeFromConfig(task.inputData).value_or(QString());
    if (type.isEmpty())
        type = FieldPropagationRules::_determineFieldTypeFromFormula(formula, input);
    const AclField field(name, type, 0, 0, normalizeAclFieldCategory(type) == QLatin1String("Numeric") ? 2 : 0);
    FieldList out;
    for (const AclField &existing : input)
        if (existing.name().compare(name, Qt::CaseInsensitive) != 0)
            out.append(existing);
    out.append(field);
    return out;
}

FieldList fromRulesObject(const RaruzazizTask &task, const FieldList &input, const Json &configuration) {
    const auto rules = TaskFieldRules::getRulesForTaskType(fieldRulesTaskTypeFromString(task.type));
    return rules->calculateOutputFields({input}, configuration).value_or(FieldList{});
}

} // namespace

void FieldPropagationRules::applyTypeRules(RaruzazizTask &task) {
    const auto rules = TaskFieldRules::getRulesForTaskType(fieldRulesTaskTypeFromString(task.type));
    if (!rules->validateInputFields(task.inputFieldLists)) {
        propagationDiagnostic(QStringLiteral("Warning: Task ") + task.name +
                              QStringLiteral(" has invalid input field configuration"));
        task.fieldPropagationStatus = kFieldFlowNeedsAttention;
        return;
    }
    if (const std::optional<FieldList> fields =
            rules->calculateOutputFields(task.inputFieldLists, configurationOf(task)))
        task.setOutputFields(*fields);
}

FieldList FieldPropagationRules::calculateOutputFields(const RaruzazizTask &task, const FieldList &input) {
    const QString &type = task.type;
    const Json configuration = configurationOf(task);
    const auto is = [&type](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (type == QLatin1String(name))
                return true;
        return false;
    };
    if (is({"Open Table"}))
        return task.getOutputFields();
    if (is({"Input"}))
        return !task.outputFieldList.isEmpty() ? task.outputFieldList
                                               : macroFieldContracts().fieldsFromInputConfig(task.inputData);
    if (is({"Output"}))
        return macroFieldContracts().fieldsFromOutputConfig(task.inputData, input);
    if (is({"Macro"}))
        return macroFieldContracts().instanceOutputFields(task.inputData, input);
    if (is({"Do Script", "Do SCRIPT", "Do Flow", "External Script", "Export Data", "Export to Excel",
            "Export to Delimited", "Export to PNG", "Visualization"}))
        return {};
    if (is({"Extract Data"}))
        return extractDataFields(input, configuration);
    if (is({"Append"}))
        return _calculateAppendOutputFields(task);
    if (is({"Join Table"}))
        return _calculateJoinTableOutputFields(task);
    if (is({"Benford Analysis"}))
        return configText(configuration, "benfordField").trimmed().isEmpty() && task.inputData.trimmed().isEmpty()
                   ? FieldList{}
                   : benfordWorkflowOutputFields();
    if (is({"Duplicates"}))
        return duplicatesFields(task, input, configuration);
    if (is({"Summarize"}))
        return SummarizeFieldRules()
            .calculateOutputFields({input}, Json{{"inputData", toStd(task.inputData)}})
            .value_or(FieldList{});
    if (is({"Cross Tab", "Crosstab"}))
        return crossTabFields(input, configuration);
    if (is({"Unique"}))
        return configList(configuration, "keyFields").isEmpty() ? FieldList{} : [&input] {
            FieldList out = firstOfEachName(input);
            if (!findField(out, QStringLiteral("UniqueStatus")))
                out.append(AclField(QStringLiteral("UniqueStatus"), QStringLiteral("Character"), 0, 20));
            return out;
        }();
    if (is({"Find and Replace"})) {
        const FieldLists lists = {input, task.inputFieldLists.size() > 1 ? task.inputFieldLists.at(1) : FieldList{}};
        return input.isEmpty()
                   ? FieldList{}
                   : FindReplaceFieldRules().calculateOutputFields(lists, configuration).value_or(FieldList{});
    }
    if (is({"Running Totals"}))
        return runningTotalsOutputFields(input, runningTotalFieldNames(task.inputData, false));
    if (is({"Flatten File"}))
        return flattenFileOutputFields(task.inputData, input);
    if (is({"Define Field"}))
        return defineFieldFields(task, input, configuration);
    if (is({"Cleanse Fields"}))
        return CleanseFieldsConfig::parse(task.inputData).calculateOutputFields(input);
    if (is({"Sequence", "Unpivot", "Text to Columns"}))
        return fromRulesObject(task, input, configuration);
    return input; // Sort Data, Python, Count, Total, Statistics, Sample, Set Variable, Comments, Import Data, unknown
}

QString FieldPropagationRules::_determineFieldTypeFromFormula(const QString &formula, const FieldList &fields) {
    if (const std::optional<QString> obvious = syncAclCategoryIfObvious(formula, fields))
        return *obvious;
    const QString lower = formula.toLower();
    const auto containsAny = [&lower](std::initializer_list<const char *> needles) {
        for (const char *needle : needles)
            if (lower.contains(QLatin1String(needle)))
                return true;
        return false;
    };
    if (containsAny({"date(", "time(", "datetime(", "year(", "month(", "day(", "hour(", "minute(", "second("}))
        return QStringLiteral("DateTime");
    if (containsAny({"concat(", "left(", "right(", "mid(", "upper(", "lower(", "trim(", "substring(", "\"", "'"}))
        return QStringLiteral("Character");
    if (containsAny({"sum(", "avg(", "count(", "min(", "max(", "+", "-", "*", "/", "round(", "floor(", "ceil(", "abs(",
                     "sqrt(", "power(", "mod("}))
        return QStringLiteral("Numeric");
    if (containsAny({"if(", "case(", "and(", "or(", "not(", "=", ">", "<"}))
        return QStringLiteral("Logical");
    return QStringLiteral("Character");
}

} // namespace kto
