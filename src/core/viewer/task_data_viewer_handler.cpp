/*
 * Finds the table that shows a task's data, or the notice that explains why there is none.
 * decideTaskDataView() is the entry: it settles the project check first, then works out the table
 * by mode, through aclTaskTable() outside Quindle mode and through resolveOutputTableName() in it.
 * A table found this way can still hold rows made by a different flow; otherFlowsTableNotice()
 * tells that from the table's creation metadata.
 */
#include "viewer/task_data_viewer_handler.h"

#include "model/task/generator_task.h"
#include "model/task/raruzaziz_task.h"
#include "importers/import_data_table_name.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"

#include <QStringList>

namespace kto {

namespace {

std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The order of the list is the priority. Only the length is tested, so a name made of blanks still
// counts as a name.
std::optional<QString> firstNonEmpty(std::initializer_list<QString> texts) {
    for (const QString &text : texts)
        if (!text.isEmpty())
            return text;
    return std::nullopt;
}

const QStringList kOutputTableTypes = {
    "Sort Data", "Python", "Extract Data", "Join Table", "Find and Replace", "Summarize", "Duplicates", "Cross Tab",
    "Crosstab", "Unpivot", "Unique", "Text to Columns", "Running Totals", "Append", "Flatten File", "Sample",
    "Sequence", "Cleanse Fields",
    // Its editor can name the results table; the run writes there, so the view must read there too.
    "Benford Analysis"};
// For these types the task's name is the table; a set outputTableName is not looked at.
const QStringList kNamedTableTypes = {"Count", "Total", "Statistics", "Set Variable", "Macro"};
const QStringList kExportTypes = {"Export Data", "Export to Excel", "Export to Delimited"};

// The generator form, only to ask for the Import Data output table name.
generator::RaruzazizTask generatorForm(const RaruzazizTask &task) {
    // Copies only the fields listed here. The text type is turned into the enum on the way,
    // because the generator form is typed by TaskType.
    generator::RaruzazizTaskArgs args;
    args.id = task.id;
    args.inputData = task.inputData;
    args.name = task.name;
    args.outputTableName = task.outputTableName;
    args.position = task.position;
    args.type = TaskTypeInfo::getTaskTypeFromString(task.type);
    args.printReportJson = task.printReportJson;
    args.excelImportJson = task.excelImportJson;
    args.restApiImportJson = task.restApiImportJson;
    args.jsonImportJson = task.jsonImportJson;
    args.googleSheetsImportJson = task.googleSheetsImportJson;
    return generator::RaruzazizTask(std::move(args));
}

} // namespace

std::optional<QString> TaskDataViewerHandler::resolveOutputTableName(AppMode mode, const RaruzazizTask &task,
                                                                     const DetectOutputTableName &detect) {
    const QString &type = task.type;
    // Outside Quindle mode the detection callback has the first word. A callback that is not set,
    // or one that returns none or an empty name, leaves the choice to the task's own fields.
    if (mode != AppMode::Quindle) {
        if (detect)
            if (std::optional<QString> detected = detect(task); detected && !detected->isEmpty())
                return detected;
        if (type == QLatin1String("Open Table"))
            return firstNonEmpty({task.inputData, task.outputTableName});
        return firstNonEmpty({task.outputTableName, task.name});
    }
    if (type == QLatin1String("Open Table"))
        return firstNonEmpty({task.inputData, task.outputTableName});
    if (type == QLatin1String("Import Data"))
        return nonEmpty(getImportDataOutputTableName(generatorForm(task)));
    if (kOutputTableTypes.contains(type))
        return firstNonEmpty({task.outputTableName, task.name});
    if (kNamedTableTypes.contains(type))
        return nonEmpty(task.name);
    if (type == QLatin1String("Define Field"))
        return nonEmpty(task.outputTableName);
    if (kExportTypes.contains(type)) {
        if (!task.exportFilename.isEmpty()) {
            // Cuts the file name at its last dot: "sales.2024.csv" gives "sales.2024", and a name
            // without a dot is used whole. For ".csv" nothing remains, and nonEmpty() turns that
            // into none.
            const qsizetype dot = task.exportFilename.lastIndexOf(QLatin1Char('.'));
            return nonEmpty(dot < 0 ? task.exportFilename : task.exportFilename.left(dot));
        }
        return firstNonEmpty({task.outputTableName, task.name});
    }
    return std::nullopt;
}

namespace {

// For these types the ACL mode relies on the detection alone: when it finds nothing, there is no
// fallback to the task's name as in resolveOutputTableName().
const QStringList kAclDetectedTableTypes = {
    "Sort Data",    "Python",          "Extract Data",   "Join Table",      "Find and Replace",
    "Summarize",    "Duplicates",      "Cross Tab",      "Crosstab",        "Unpivot",
    "Unique",       "Text to Columns", "Count",          "Total",           "Statistics",
    "Set Variable", "Running Totals",  "Export Data",    "Export to Excel", "Export to Delimited",
    "Sample",       "Sequence",        "Cleanse Fields", "Append"};

// The ACL mode's table of a task type; false for a type without a rule.
bool aclTaskTable(const RaruzazizTask &task, const TaskDataViewerHandler::DetectOutputTableName &detect,
                  std::optional<QString> *table) {
    // Called only in the branches that need it, so types with a fixed rule never run the callback.
    // Without a callback it yields none.
    const auto detected = [&]() -> std::optional<QString> { return detect ? detect(task) : std::nullopt; };
    const QString &type = task.type;
    if (type == QLatin1String("Open Table"))
        *table = nonEmpty(task.inputData);
    else if (type == QLatin1String("Import Data"))
        *table = nonEmpty(getImportDataOutputTableName(generatorForm(task)));
    else if (type == QLatin1String("Define Field"))
        *table = task.outputTableName.isEmpty() ? detected() : std::optional(task.outputTableName);
    else if (type == QLatin1String("Flatten File"))
        *table = nonEmpty(task.name);
    else if (kAclDetectedTableTypes.contains(type))
        *table = detected();
    else
        return false;
    // True says only that the type has a rule; the table may still be none. The caller needs the
    // difference to choose between "not available" and "could not determine".
    return true;
}

} // namespace

TaskDataViewerHandler::ViewDataDecision TaskDataViewerHandler::decideTaskDataView(AppMode mode,
                                                                                  const RaruzazizTask &task,
                                                                                  bool projectOpen,
                                                                                  const DetectOutputTableName &detect) {
    // Comes before any look at the task, so without a project the notice is the same for each task
    // type.
    if (!projectOpen)
        return {std::nullopt, mode == AppMode::Quindle ? QStringLiteral("No Korvel project loaded")
                                                       : QStringLiteral("Please select an ACL project first")};
    if (task.type == QLatin1String("Do SCRIPT"))
        return {std::nullopt, QStringLiteral("Do SCRIPT tasks require manual table selection in the data viewer")};
    const QString unavailable =
        QStringLiteral("Data viewing is not available for ") + task.type + QStringLiteral(" tasks");
    if (mode != AppMode::Quindle) {
        std::optional<QString> table;
        if (!aclTaskTable(task, detect, &table))
            return {std::nullopt, unavailable};
        // The type has a rule but no name came out of it, for instance because no detection
        // callback was given. The detection may also return an empty name, so both cases are
        // tested.
        if (!table || table->isEmpty())
            return {std::nullopt, QStringLiteral("Could not determine table name for this task")};
        return {table, {}};
    }
    // Called without the callback, which resolveOutputTableName() does not consult in Quindle mode
    // anyway.
    if (const std::optional<QString> table = resolveOutputTableName(mode, task))
        return {table, {}};
    return {std::nullopt, unavailable};
}

// Compares the flow id stored with the table against the flow being shown. Ids are trimmed on both
// sides, so surrounding blanks do not make the same flow look foreign.
std::optional<QString> TaskDataViewerHandler::otherFlowsTableNotice(DuckDbManager &manager, const RaruzazizTask &task,
                                                                    const QString &table,
                                                                    const std::optional<QString> &flowId) {
    // These two types never get the notice, whoever made the table. The open check has to come
    // before the metadata is loaded from the database.
    if (task.type == QLatin1String("Open Table") || task.type == QLatin1String("Import Data") || !manager.isOpen())
        return std::nullopt;
    const std::optional<TableCreationMetadata> meta = TableMetadataRegistry::load(manager, table);
    const QString maker = meta ? meta->createdFlowId.value_or(QString()).trimmed() : QString();
    // A table with no recorded maker gives no notice. A flow without an id compares as empty, so a
    // table with a recorded maker counts as another flow's there.
    if (maker.isEmpty() || maker == flowId.value_or(QString()).trimmed())
        return std::nullopt;
    // Reading meta is sound here: without metadata the maker is empty and the method has already
    // returned.
    const QString other = meta->createdFlowName && !meta->createdFlowName->trimmed().isEmpty()
                              ? QStringLiteral("the flow \"") + meta->createdFlowName->trimmed() + QLatin1Char('"')
                              : QStringLiteral("another flow");
    return QStringLiteral("\"") + table + QStringLiteral("\" holds the rows of ") + other +
           QStringLiteral(", not of this task: run this flow to make its table.");
}

QString TaskDataViewerHandler::tableDataViewNotice(AppMode mode, bool projectOpen) {
    if (projectOpen)
        return {};
    return mode == AppMode::Quindle ? QStringLiteral("No Korvel project loaded")
                                    : QStringLiteral("No ACL project loaded");
}

} // namespace kto
