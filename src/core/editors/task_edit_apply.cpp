#include "editors/task_edit_apply.h"

#include "importers/print_report/print_report_command_json.h"
#include "model/codecs/find_replace_config.h"
#include "platform/console.h"
#include "propagation/connection_manager.h"
#include "propagation/field_propagation_manager.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kto {

namespace {

RaruzazizTask *taskById(QList<RaruzazizTask> &tasks, const QString &id) {
    for (RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

// The field steps of one save, each guarded so a failing rule never undoes what was stored.
class Steps {
public:
    Steps(RaruzazizTask &task, TaskApplyContext &context) : task_(task), context_(context) {}

    void outputs() {
        guarded("field rules", [&] { FieldPropagationManager::applyFieldPropagationRules(task_); });
    }
    void status() {
        guarded("status", [&] { FieldPropagationManager::updateTaskFieldPropagationStatus(task_, context_.tasks); });
    }
    void settings() { task_.updateSettingsStatus(); }
    void downstream() {
        guarded("propagation", [&] {
            FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(task_, context_.tasks,
                                                                                        context_.connections);
        });
    }
    void variables() {
        guarded("variables", [&] {
            FieldPropagationManager::refreshTaskScalarVariables(context_.tasks, context_.connections, context_.aclMode);
        });
    }
    // The table's steps in their fixed order; the status always runs.
    void run(const TaskApplySteps &steps) {
        if (steps.outputs)
            outputs();
        status();
        if (steps.settings)
            settings();
        if (steps.downstream)
            downstream();
        if (steps.variables)
            variables();
    }

private:
    template <typename F>
    void guarded(const char *what, F &&step) {
        try {
            step();
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Task edit ") + QString::fromLatin1(what) + QStringLiteral(" failed for ") +
                      task_.name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }

    RaruzazizTask &task_;
    TaskApplyContext &context_;
};

bool isBlank(const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); }

void clearImportConfigurations(RaruzazizTask &task, bool keepPrintReport) {
    if (!keepPrintReport)
        task.printReportJson.reset();
    task.excelImportJson.reset();
    task.restApiImportJson.reset();
    task.jsonImportJson.reset();
    task.googleSheetsImportJson.reset();
}

void applyImportData(RaruzazizTask &task, const TaskEditResult &result, Steps &steps) {
    const ImportDataSaveValues &values = result.import;
    task.name = result.title;
    if (!isBlank(values.printReportJson)) {
        task.inputData = QStringLiteral("PRINT_REPORT");
        clearImportConfigurations(task, false);
        task.printReportJson = values.printReportJson;
        task.outputTableName =
            !isBlank(values.printOutputTableName)
                ? values.printOutputTableName->trimmed()
                : resolvePrintReportOutputTableName(task.outputTableName, *values.printReportJson, task.name);
        if (!result.fields.isEmpty())
            task.setOutputFields(result.fields);
        steps.status();
        if (!result.fields.isEmpty())
            steps.downstream();
        steps.settings();
        return;
    }
    struct Wizard {
        const char *keyword;
        const std::optional<QString> &json;
        const std::optional<QString> &tableName;
        std::optional<QString> RaruzazizTask::*slot;
    };
    const Wizard wizards[] = {
        {"EXCEL", values.excelImportJson, values.excelOutputTableName, &RaruzazizTask::excelImportJson},
        {"REST_API", values.restApiImportJson, values.restApiOutputTableName, &RaruzazizTask::restApiImportJson},
        {"JSON", values.jsonImportJson, values.jsonOutputTableName, &RaruzazizTask::jsonImportJson},
        {"GOOGLE_SHEETS", values.googleSheetsImportJson, values.googleSheetsOutputTableName,
         &RaruzazizTask::googleSheetsImportJson},
    };
    for (const Wizard &wizard : wizards) {
        if (!wizard.json)
            continue;
        task.inputData = QString::fromLatin1(wizard.keyword);
        clearImportConfigurations(task, false);
        task.*wizard.slot = wizard.json;
        if (wizard.tableName && !wizard.tableName->isEmpty())
            task.outputTableName = *wizard.tableName;
        task.setOutputFields(result.fields);
        steps.status();
        steps.settings();
        steps.downstream();
        return;
    }
    // A delimited-text or Parquet file (or a bare path).
    const bool changed = task.inputData != result.configuration;
    if (changed)
        task.setOutputFields({});
    task.inputData = result.configuration;
    static const QStringList keywords = {"EXCEL", "PRINT_REPORT", "REST_API", "JSON", "GOOGLE_SHEETS"};
    if (!keywords.contains(task.inputData))
        clearImportConfigurations(task, task.inputData == QLatin1String("PRINT_REPORT"));
    else if (task.inputData != QLatin1String("PRINT_REPORT"))
        task.printReportJson.reset();
    if (!isBlank(values.csvOutputTableName))
        task.outputTableName = values.csvOutputTableName->trimmed();
    else if (changed)
        task.outputTableName = importDataOutputTableNameFromSource(task.inputData, task.name);
    if (!result.fields.isEmpty())
        task.setOutputFields(result.fields);
    steps.status();
    if (result.fields.isEmpty())
        return;
    steps.settings();
    steps.downstream();
}

void applyOpenTable(RaruzazizTask &task, const TaskEditResult &result, TaskApplyContext &context, Steps &steps) {
    task.name = result.title;
    if (task.inputData != result.configuration)
        task.setOutputFields({});
    task.inputData = result.configuration;
    task.outputTableName = result.configuration;
    if (!result.fields.isEmpty())
        task.setOutputFields(result.fields);
    else if (context.loadTableFields)
        context.loadTableFields(task);
    steps.status();
    steps.settings();
    if (task.hasOutputFields())
        steps.downstream();
}

// Append: the first part of the configuration is the input order chosen in the editor; the output is
// the union of the inputs' fields (first of each name), with the source-table field when asked.
void applyAppend(RaruzazizTask &task, const TaskEditResult &result, TaskApplyContext &context, Steps &steps) {
    task.name = result.title;
    task.inputData = result.configuration;
    const QStringList parts = result.configuration.split(QLatin1Char('|'));
    if (!parts.first().isEmpty())
        reorderTaskInputs(task, parts.first().split(QLatin1Char(',')), context.connections);
    FieldList fields;
    QSet<QString> taken;
    for (const QString &id : task.inputConnections) {
        const RaruzazizTask *source = taskById(context.tasks, id);
        if (!source)
            continue;
        for (const AclField &field : source->getOutputFields())
            if (!taken.contains(field.name())) {
                taken.insert(field.name());
                fields.append(AclField(field.name(), normalizeAclFieldCategory(field.type()), field.startPosition(),
                                       field.length(), field.decimals()));
            }
    }
    const QString sourceTable = QStringLiteral("SOURCETABLE");
    if (parts.size() >= 2 && parts.at(1) == sourceTable && !taken.contains(sourceTable))
        fields.append(AclField(sourceTable, QStringLiteral("Character"), 0, 50));
    task.setOutputFields(fields);
    steps.status();
    steps.downstream();
}

void applyRunningTotals(RaruzazizTask &task, const TaskEditResult &result, TaskApplyContext &context, Steps &steps) {
    task.name = result.title;
    task.inputData = result.configuration;
    if (task.inputData.isEmpty())
        task.setOutputFields({});
    const RaruzazizTask *source = nullptr;
    for (const RaruzazizTask &candidate : context.tasks)
        if (candidate.outputConnections.contains(task.id)) {
            source = &candidate;
            break;
        }
    if (!source)
        steps.outputs();
    else
        task.setOutputFields(
            NewConnectionRules::calculateRunningTotalsOutputFieldsForConnection(task, source->getOutputFields()));
    steps.status();
    steps.downstream();
}

} // namespace

bool reorderTaskInputs(RaruzazizTask &task, const QStringList &order, QList<TaskConnection> &connections) {
    const QStringList old = task.inputConnections;
    QStringList inputs;
    for (const QString &id : order)
        if (old.contains(id) && !inputs.contains(id))
            inputs.append(id);
    for (const QString &id : old)
        if (!inputs.contains(id))
            inputs.append(id);
    if (inputs == old)
        return false;
    const QList<FieldList> oldLists = task.inputFieldLists;
    QList<FieldList> lists;
    if (!oldLists.isEmpty())
        for (const QString &id : inputs)
            lists.append(oldLists.value(old.indexOf(id)));
    task.inputConnections = inputs;
    task.inputFieldLists = lists;
    // The flow's connections into the task keep their places in the list and take the new order, so the
    // order survives a save and reload.
    QList<qsizetype> places;
    QList<TaskConnection> incoming;
    for (qsizetype i = 0; i < connections.size(); ++i)
        if (connections.at(i).targetTaskId == task.id) {
            places.append(i);
            incoming.append(connections.at(i));
        }
    std::stable_sort(incoming.begin(), incoming.end(), [&](const TaskConnection &a, const TaskConnection &b) {
        const auto rank = [&](const QString &id) {
            const qsizetype at = inputs.indexOf(id);
            return at < 0 ? inputs.size() : at;
        };
        return rank(a.sourceTaskId) < rank(b.sourceTaskId);
    });
    for (qsizetype i = 0; i < places.size(); ++i)
        connections[places.at(i)] = incoming.at(i);
    return true;
}

QString importDataOutputTableNameFromSource(const QString &configuration, const QString &title) {
    std::optional<QString> path;
    if (configuration.startsWith(QLatin1String("CSV|"))) {
        if (configuration.size() > 4)
            path = configuration.mid(4).section(QLatin1Char('|'), 0, 0);
    } else if (configuration.startsWith(QLatin1String("PARQUET|"))) {
        if (configuration.size() > 8)
            path = configuration.mid(8);
    } else if (!configuration.contains(QLatin1Char('|'))) {
        path = configuration;
    }
    if (path && !path->isEmpty()) {
        // Stored paths may use either separator.
        const QString file = QString(*path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        QString base = dot > 0 ? file.left(dot) : file;
        if (!base.isEmpty())
            return base;
    }
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_]"));
    return QString(title).replace(QLatin1Char(' '), QLatin1Char('_')).replace(other, QStringLiteral("_"));
}

bool applyPrintReportFromImportEditor(const QString &taskId, const QString &outputTableName,
                                      const QStringList &columnNames, const QString &printReportJson,
                                      TaskApplyContext &context) {
    RaruzazizTask *found = taskById(context.tasks, taskId);
    if (!found)
        return false;
    RaruzazizTask &task = *found;
    if (!outputTableName.trimmed().isEmpty())
        task.outputTableName = outputTableName.trimmed();
    task.inputData = QStringLiteral("PRINT_REPORT");
    clearImportConfigurations(task, false);
    task.printReportJson = printReportJson;
    FieldList fields;
    for (int i = 0; i < columnNames.size(); ++i)
        fields.append(AclField(columnNames[i], QStringLiteral("Character"), i + 1, 50));
    task.setOutputFields(fields);
    Steps steps(task, context);
    steps.status();
    steps.settings();
    steps.downstream();
    return true;
}

bool applyTaskEditResult(const TaskEditorEntry &entry, const QString &taskId, const TaskEditResult &result,
                         TaskApplyContext &context) {
    RaruzazizTask *found = taskById(context.tasks, taskId);
    if (!found)
        return false;
    RaruzazizTask &task = *found;
    Steps steps(task, context);
    switch (entry.variant) {
    case TaskApplyVariant::common:
        task.name = result.title;
        task.inputData = result.configuration;
        if (result.filter)
            task.filter = *result.filter;
        steps.run(entry.steps);
        break;
    case TaskApplyVariant::count:
        task.name = result.title;
        task.filter = result.filter.value_or(QString());
        steps.run(entry.steps);
        break;
    case TaskApplyVariant::benford:
        task.inputData = result.configuration;
        task.filter.clear();
        task.outputTableName =
            result.outputTableName.value_or(QString()).isEmpty() ? task.name : *result.outputTableName;
        steps.run(entry.steps);
        break;
    case TaskApplyVariant::cleanseFields:
        task.name = result.title;
        task.inputData = result.configuration;
        task.outputTableName =
            result.outputTableName.value_or(QString()).isEmpty() ? task.name : *result.outputTableName;
        steps.run(entry.steps);
        break;
    case TaskApplyVariant::exportPng:
        task.inputData = result.configuration;
        steps.settings();
        steps.status();
        break;
    case TaskApplyVariant::doFlow:
        task.name = result.title;
        task.inputData = result.configuration;
        steps.status();
        steps.settings();
        steps.downstream();
        break;
    case TaskApplyVariant::openTable: applyOpenTable(task, result, context, steps); break;
    case TaskApplyVariant::importData: applyImportData(task, result, steps); break;
    case TaskApplyVariant::joinTable:
    case TaskApplyVariant::findReplace: {
        task.name = result.title;
        task.inputData = result.configuration;
        QString first, second;
        if (entry.variant == TaskApplyVariant::joinTable) {
            const QStringList parts = result.configuration.split(QLatin1Char('|'));
            if (parts.size() >= 5) {
                first = parts.at(3);
                second = parts.at(4);
            }
        } else {
            const FindReplaceConfig config = FindReplaceConfig::parse(result.configuration);
            first = config.findTaskId();
            second = config.replaceTaskId();
        }
        // Only inputs the task really has are put in order: a configuration naming other tasks leaves the
        // inputs and their connections as they are.
        if (!first.isEmpty() && !second.isEmpty() && first != second && task.inputConnections.contains(first) &&
            task.inputConnections.contains(second))
            reorderTaskInputs(task, {first, second}, context.connections);
        steps.run(entry.steps);
        break;
    }
    case TaskApplyVariant::append: applyAppend(task, result, context, steps); break;
    case TaskApplyVariant::runningTotals: applyRunningTotals(task, result, context, steps); break;
    case TaskApplyVariant::extractData:
        task.name = result.title;
        task.filter = result.filter.value_or(QString());
        task.inputData = result.configuration;
        task.outputTableName =
            result.outputTableName.value_or(QString()).isEmpty() ? task.name : *result.outputTableName;
        steps.run(entry.steps);
        break;
    case TaskApplyVariant::renameOnly:
        task.name = result.title;
        steps.status();
        break;
    }
    return true;
}

} // namespace kto
