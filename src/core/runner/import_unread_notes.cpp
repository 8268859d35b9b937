#include "runner/import_unread_notes.h"

#include "importers/csv/csv_ragged_line.h"
#include "importers/csv/csv_unread_values.h"
#include "importers/import_data_output_fields.h"
#include "importers/import_data_table_name.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"

namespace kto {

namespace {

// Appends the note to the summary of the latest row that `where` picks, once every row handed to the log is in it.
void noteInLogRow(DuckDbManager &manager, const QString &where, const QVariantList &whereParams, const QString &note) {
    if (SqlLogger *logger = manager.sqlLogger())
        logger->flush();
    const QString warning = QStringLiteral("Warning: ") + note;
    try {
        manager.execute(QStringLiteral("UPDATE kto_meta.command_log SET result_summary = CASE WHEN "
                                       "coalesce(result_summary, '') = '' THEN ? ELSE result_summary || '. ' || ? END "
                                       "WHERE log_id = (SELECT max(log_id) FROM kto_meta.command_log WHERE ") +
                            where + QLatin1Char(')'),
                        QVariantList{warning, warning} + whereParams);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: the command log could not keep what an import said: ") + failureText(error));
    }
}

} // namespace

void noteInTableImportLogRow(DuckDbManager &manager, const QString &tableName, const QString &note) {
    noteInLogRow(manager,
                 QStringLiteral("status = 'success' AND starts_with(result_summary, 'Imported ') AND "
                                "contains(result_summary, ?)"),
                 {QStringLiteral(" rows into table \"") + tableName + QLatin1Char('"')}, note);
}

namespace {

bool isCsvImport(const RaruzazizTask &task) {
    return task.type == QLatin1String("Import Data") && !parseImportDataInput(task.inputData).path.isEmpty();
}

// The task's line, none when it lost no value.
QStringList csvTaskUnreadNotes(DuckDbManager &manager, const RaruzazizTask &task,
                               const std::optional<QString> &flowId) {
    const ImportDataInput input = parseImportDataInput(task.inputData);
    const QString head = QStringLiteral("Import Data task \"") + task.name + QStringLiteral("\": ");
    try {
        CsvDroppedTimes dropped;
        const QList<ImportUnreadColumn> unread =
            countCsvUnreadValues(manager, task.getOutputFields(), input,
                                 getImportDataOutputTableName(generator::buildGeneratorTask(task, {}, {})), &dropped);
        if (unread.isEmpty() && dropped.count == 0)
            return {};
        QStringList parts;
        if (!unread.isEmpty())
            parts.append(importUnreadValuesText({.unreadColumns = unread}));
        if (dropped.count > 0)
            parts.append(csvDroppedTimesText(dropped));
        const QString note = parts.join(QStringLiteral("; ")) + QLatin1Char('.');
        // The load's row: the statement of the task's step that read the file.
        if (flowId)
            noteInLogRow(manager,
                         QStringLiteral("flow_id = ? AND step_id = ? AND status = 'success' AND "
                                        "contains(command_text, 'read_csv')"),
                         {*flowId, task.name}, head + note);
        return {head + note};
    } catch (const std::exception &error) {
        return {head + QStringLiteral("the values its typed columns left empty could not be counted: ") +
                failureText(error)};
    }
}

} // namespace

QStringList csvImportUnreadNotes(DuckDbManager &manager, const QList<RaruzazizTask> &tasks,
                                 const std::optional<QString> &flowId) {
    QStringList notes;
    for (const RaruzazizTask &task : tasks)
        if (isCsvImport(task))
            notes += csvTaskUnreadNotes(manager, task, flowId);
    return notes;
}

CsvImportStepCheck::CsvImportStepCheck(DuckDbManager &manager, QList<RaruzazizTask> tasks,
                                       std::optional<QString> flowId)
    : manager_(manager), tasks_(std::move(tasks)), flowId_(std::move(flowId)) {}

void CsvImportStepCheck::afterStatement(const std::optional<QString> &stepId) {
    if (!stepId)
        return;
    for (const RaruzazizTask &task : std::as_const(tasks_))
        if (task.name == *stepId && isCsvImport(task) && !checked_.contains(task.id)) {
            checked_.insert(task.id, csvTaskUnreadNotes(manager_, task, flowId_));
            return;
        }
}

std::optional<QString> CsvImportStepCheck::explainFailure(const std::optional<QString> &stepId,
                                                          const QString &engineMessage) {
    if (!stepId)
        return std::nullopt;
    for (const RaruzazizTask &task : std::as_const(tasks_))
        if (task.name == *stepId && isCsvImport(task))
            return csvRaggedLineFailure(manager_, engineMessage, parseImportDataInput(task.inputData),
                                        getImportDataOutputTableName(generator::buildGeneratorTask(task, {}, {})));
    return std::nullopt;
}

QStringList CsvImportStepCheck::notes() {
    QStringList notes;
    for (const RaruzazizTask &task : std::as_const(tasks_))
        if (isCsvImport(task))
            notes += checked_.contains(task.id) ? checked_.value(task.id) : csvTaskUnreadNotes(manager_, task, flowId_);
    return notes;
}

} // namespace kto
