/*
 * Turns one task run from the table list, outside any flow, into SQL. kinds() describes each task
 * type on offer; startingTask() and dialogSpec() prepare its editor, and resultFromCapture()
 * brings the editor's values into the form that prepare() checks. The prepare methods then build a
 * tiny flow in memory, an Open Table source per table plus the task itself, and hand it to the SQL
 * generator. They run nothing: the AdhocRun they return carries the SQL or a refusal. After a run,
 * logScalarResults() reads the scratch table and writes its rows to the SQL log.
 */
#include "viewer/view_tables_adhoc.h"

#include "editors/task_edit_apply.h"
#include "model/codecs/benford_task_config.h"
#include "model/codecs/field_definition.h"
#include "model/codecs/statistic_computation.h"
#include "model/task/acl_field.h"
#include "project/duckdb_manager.h"
#include "project/result_row.h"
#include "project/sql_logger.h"
#include "sqlgen/sql_generator.h"
#include "text/sql_quoting.h"
#include "variables/set_variable_config.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

using Output = AdhocTaskKind::Output;
using GenTask = generator::RaruzazizTask;

// The scratch tables match the hidden working-table pattern through a macro-like prefix no flow run
// writes, so they stay out of the table list and never replace a flow's TaskNNN or a user's table.
const QString kScratchCount = QStringLiteral("M_vt_adhoc_Task001");
// Each scratch kind has a table name of its own, so the result of a Total does not take the place
// of the last Count.
const QString kScratchTotal = QStringLiteral("M_vt_adhoc_Task002");
const QString kScratchStatistics = QStringLiteral("M_vt_adhoc_Task003");

// Built once on the first call and never changed afterwards. kindFor() hands out pointers into
// this list, which stay valid only because of that.
const QList<AdhocTaskKind> &kinds() {
    static const QList<AdhocTaskKind> list = {
        {"Extract Data", TaskType::extractData, "vt_src_open", "vt_adhoc_extract", Output::table, "_extract", {}, true},
        {"Sort Data", TaskType::sortData, "vt_src_open_sort", "vt_adhoc_sort", Output::table, "_sorted"},
        {"Duplicates", TaskType::duplicates, "vt_src_open_dup", "vt_adhoc_dup", Output::table, "_duplicates"},
        {"Summarize", TaskType::summarize, "vt_src_open_sum", "vt_adhoc_sum", Output::table, "_summary"},
        {"Sequence", TaskType::sequence, "vt_src_open_seq", "vt_adhoc_seq", Output::table, "_sequence"},
        {"Cross Tab", TaskType::crosstab, "vt_src_open_xtab", "vt_adhoc_xtab", Output::table, "_crosstab"},
        {"Define Field", TaskType::defineField, "vt_src_open_def", "vt_adhoc_define", Output::none},
        {"Cleanse Fields", TaskType::cleanseFields, "vt_src_open_cleanse", "vt_adhoc_cleanse", Output::table,
         "_cleansed"},
        {"Count", TaskType::count, "vt_src_open_cnt", "vt_adhoc_count", Output::scratch, {}, kScratchCount, true},
        {"Total", TaskType::total, "vt_src_open_tot", "vt_adhoc_total", Output::scratch, {}, kScratchTotal, true},
        {"Statistics",
         TaskType::statistics,
         "vt_src_open_stat",
         "vt_adhoc_statistics",
         Output::scratch,
         {},
         kScratchStatistics,
         true},
        {"Benford Analysis", TaskType::benfordAnalysis, "vt_src_open_benford", "vt_adhoc_benford", Output::table},
        {"Set Variable", TaskType::setVariable, "vt_src_open_sv", "vt_adhoc_setvar", Output::none},
        {"Comments", TaskType::comments, "vt_src_open_cmt", "vt_adhoc_comments", Output::none},
        {"Running Totals", TaskType::runningTotals, "vt_src_open_rtot", "vt_adhoc_running_totals", Output::table,
         "_running_totals"},
        {"Flatten File", TaskType::flattenFile, "vt_src_open_flat", "vt_adhoc_flatten", Output::table, "_flatten"},
        {"Sample", TaskType::sample, "vt_src_open_sample", "vt_adhoc_sample", Output::table, "_sample"},
        {"Export Data", TaskType::exportToExcel, "vt_src_open_export_data", "vt_adhoc_export_data", Output::none},
    };
    return list;
}

// Several type names share one entry of kinds(): "Export to CSV" is looked up as "Export Data".
// Names are compared with case, and a name without an alias is returned as it came.
QString aliasOf(const QString &name) {
    if (name == QLatin1String("Crosstab"))
        return QStringLiteral("Cross Tab");
    if (name == QLatin1String("Running Total"))
        return QStringLiteral("Running Totals");
    if (name == QLatin1String("Export to Excel") || name == QLatin1String("Export to CSV") ||
        name == QLatin1String("Export to Delimited"))
        return QStringLiteral("Export Data");
    return name;
}

// " Sales" and "sales" are the same table here, in line with DuckDB, which ignores case in
// identifiers.
bool sameName(const QString &a, const QString &b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// For input the user can correct. Only generate() marks a refusal as an error.
AdhocRun refused(const QString &text) {
    AdhocRun run;
    run.refusal = text;
    return run;
}

// The output must not be the table read, and replacing another existing table is the caller's question.
std::optional<AdhocRun> checkOutput(const QString &output, const QStringList &sources, const QStringList &existing,
                                    bool *replaces) {
    // All sources are tested, since Append and Join read more than one table. With the source
    // "Sales", an output of "sales " is refused.
    for (const QString &source : sources)
        if (sameName(output, source))
            return refused(QStringLiteral("The output table must not be a table the task reads: ") + output.trimmed());
    *replaces = std::any_of(existing.cbegin(), existing.cend(), [&](const QString &t) { return sameName(t, output); });
    // No refusal. *replaces is already set by now, and replacing a table is reported to the
    // caller, not refused.
    return std::nullopt;
}

// The one place where the SQL generator is called. Its exceptions end here and become a refusal,
// so callers have a single way to learn that a run cannot start.
AdhocRun generate(const GenTask &task, const QList<GenTask> &all, const AppSettings &settings,
                  const QString &databasePath) {
    AdhocRun run;
    try {
        run.sql = SqlGenerator::generateViewTablesAdhocSql(task, all, settings, databasePath);
    } catch (const std::exception &error) {
        // Keeps the rule that a refused run carries no SQL.
        run.sql.clear();
        run.refusal = QStringLiteral("SQL error: ") + QString::fromUtf8(error.what());
        run.refusalIsError = true;
    }
    return run;
}

// Looks for parts of the lower-cased type name, so that sized and parameterised types count too:
// "BIGINT" matches through "int", "DECIMAL(10,2)" through "decimal".
bool isNumericFieldType(const QString &type) {
    const QString t = type.trimmed().toLower();
    static const char *parts[] = {"int", "double", "float", "decimal", "numeric", "real", "number", "money"};
    return t == QLatin1String("print") ||
           std::any_of(std::begin(parts), std::end(parts), [&](const char *p) { return t.contains(QLatin1String(p)); });
}

} // namespace

// The pointer refers to the static list, so the caller must not delete it. It is null for a type
// that cannot be run from the table list; the lookup is case-sensitive after the alias step.
const AdhocTaskKind *ViewTablesAdhoc::kindFor(const QString &typeName) {
    const QString name = aliasOf(typeName);
    for (const AdhocTaskKind &kind : kinds())
        if (kind.typeName == name)
            return &kind;
    return nullptr;
}

QString ViewTablesAdhoc::notAvailableText(const QString &typeName) {
    return QLatin1Char('"') + typeName +
           QStringLiteral("\" from View Tables is not available yet. Use the flow workspace to configure and run "
                          "this task type.");
}

// Reads the name and type of each described column by the header of the result, falling back to
// position when no known header gives a name.
FieldList ViewTablesAdhoc::fieldsFromDescribeRows(const QList<ResultRow> &rows) {
    FieldList fields;
    for (const ResultRow &row : rows) {
        // Declared inside the loop, so that a row lacking a type does not inherit the one of the
        // row before.
        std::optional<QString> name, type;
        for (int i = 0; i < row.names().size(); ++i) {
            const QString key = row.names().at(i).toLower();
            const QVariant value = row.values().value(i);
            // A null under a known header counts as not found, which leaves the name open for the
            // fallback by position.
            if (value.isNull())
                continue;
            if (key == QLatin1String("column_name") || key == QLatin1String("name") || key == QLatin1String("column"))
                name = value.toString();
            else if (key == QLatin1String("column_type") || key == QLatin1String("type") ||
                     key == QLatin1String("data_type"))
                type = value.toString();
        }
        // The first value is taken as the name and the second as the type. A type already found by
        // header is replaced too, so both come from the same reading of the row.
        if (!name && !row.values().isEmpty()) {
            name = row.values().at(0).toString();
            type = row.values().size() >= 2 ? std::optional<QString>(row.values().at(1).toString()) : std::nullopt;
        }
        // A row without a name is dropped. The field numbers below are counted from the list, so
        // they stay without gaps.
        if (!name || name->isEmpty())
            continue;
        // A column of unknown type is treated as text.
        QString typeText = type.value_or(QStringLiteral("VARCHAR"));
        // Drops the parameters before the category is looked up: "DECIMAL(18,2)" becomes
        // "DECIMAL", while "VARCHAR" has no parenthesis and is kept whole.
        typeText =
            typeText.left(typeText.indexOf(QLatin1Char('(')) < 0 ? typeText.size() : typeText.indexOf(QLatin1Char('(')))
                .trimmed();
        // The third argument is the field's place, starting at 1, because the list does not yet
        // hold the field being added.
        fields.append(AclField(*name, normalizeAclFieldCategory(typeText), fields.size() + 1, 50));
    }
    return fields;
}

// Nothing is caught here: an exception from the query reaches the caller.
FieldList ViewTablesAdhoc::describeTableFields(DuckDbManager &database, const QString &table) {
    return fieldsFromDescribeRows(database.query(QStringLiteral("DESCRIBE ") + quoteTableName(table)));
}

// Stands in for the Open Table step a flow would have. Its connection carries the id of the task
// that reads it, so sourceId and adhocId must be the same ids the task and its configuration use.
GenTask ViewTablesAdhoc::syntheticOpen(const QString &sourceId, const QString &table, const QString &adhocId) {
    return GenTask({.connections = {{adhocId}},
                    .id = sourceId,
                    .inputData = table,
                    .name = table,
                    .outputTableName = table,
                    .type = TaskType::openTable});
}

// The scratch test comes first because those tables have fixed names. Otherwise the name follows
// the source table: sorting "Sales" suggests "Sales_sorted". Benford also works the first numeric
// field into its suggestion.
QString ViewTablesAdhoc::defaultOutputName(const AdhocTaskKind &kind, const QString &table, const FieldList &fields) {
    if (kind.output == Output::scratch)
        return kind.scratchTable;
    if (kind.type == TaskType::benfordAnalysis) {
        const auto numeric = std::find_if(fields.cbegin(), fields.cend(),
                                          [](const AclField &f) { return isNumericFieldType(f.type()); });
        return suggestedBenfordAdhocTableName(table, numeric == fields.cend() ? QString() : numeric->name());
    }
    // Without an output table or a suffix the task still needs a name, and the type name serves.
    if (kind.output == Output::none || kind.defaultSuffix.isEmpty())
        return kind.typeName;
    return table + kind.defaultSuffix;
}

// The task the editor opens with. Its id and input connection come from the kind, matching those
// prepare() later gives to the generated pair, so references made in the editor still hold.
RaruzazizTask ViewTablesAdhoc::startingTask(const AdhocTaskKind &kind, const QString &table, const FieldList &fields,
                                            const QString &viewFilter) {
    RaruzazizTask task(
        RaruzazizTaskArgs{.id = kind.adhocId, .type = kind.typeName, .name = defaultOutputName(kind, table, fields)});
    task.inputConnections = {kind.sourceId};
    // A Comments task works on no table data, so it gets no fields; prepare() leaves them out
    // likewise.
    task.addInputFieldList(kind.type == TaskType::comments ? FieldList{} : fields);
    task.setOutputFields(kind.type == TaskType::comments ? FieldList{} : fields);
    // Scratch kinds and kinds without output keep outputTableName unset here; prepare() fills in
    // the scratch name itself.
    if (kind.output == Output::table)
        task.outputTableName = task.name;
    // Only kinds flagged for it start with the filter of the view, so a Sort, for example, opens
    // unfiltered even when the view is filtered.
    if (kind.takesViewFilter)
        task.filter = viewFilter.trimmed();
    // Proposes the first column, such as "Amount ASC". An empty configuration would be refused by
    // prepare().
    if (kind.type == TaskType::sortData && !fields.isEmpty())
        task.inputData = fields.first().name() + QStringLiteral(" ASC");
    if (kind.type == TaskType::sample)
        task.inputData = QStringLiteral("Random Rows|100|");
    if (kind.type == TaskType::benfordAnalysis) {
        // The same choice as in defaultOutputName(), so the suggested table name and the
        // preselected field agree. With no numeric field the name is left empty, and prepare()
        // refuses until the user picks one.
        const auto numeric = std::find_if(fields.cbegin(), fields.cend(),
                                          [](const AclField &f) { return isNumericFieldType(f.type()); });
        task.inputData = encodeBenfordInputData(numeric == fields.cend() ? QString() : numeric->name(), 1);
    }
    return task;
}

// Chooses the dialog per kind. Among the embedded forms, those that write a table of their own
// pass an output label; the others pass an explanatory note instead, because their result goes
// into the table itself, a scratch table, a session variable or the log.
AdhocDialogSpec ViewTablesAdhoc::dialogSpec(const AdhocTaskKind &kind, const QString &table) {
    using Form = AdhocDialogSpec::Form;
    const QString out = QStringLiteral("Output table name");
    const auto embedded = [&](int width, double height, const QString &header, const QString &editorTitle,
                              const QString &outputLabel = {}, const QString &note = {}) {
        return AdhocDialogSpec{Form::embedded, width, height, header, note, outputLabel, {}, editorTitle};
    };
    // These forms show one title in both places, as header and as editor title, and carry no note
    // or output label.
    const auto ownButtons = [&](int width, double height, const QString &title) {
        return AdhocDialogSpec{Form::ownButtons, width, height, title, {}, {}, {}, title};
    };
    switch (kind.type) {
    case TaskType::extractData:
        return embedded(780, 0.88, QStringLiteral("Extract (from ") + table + QLatin1Char(')'),
                        QStringLiteral("Extract"), out);
    case TaskType::sortData:
        return embedded(780, 0.88, QStringLiteral("Sort (from ") + table + QLatin1Char(')'), QStringLiteral("Sort"),
                        out);
    case TaskType::duplicates: return embedded(880, 0.88, QStringLiteral("Duplicates"), {}, out);
    case TaskType::summarize: return embedded(900, 0.9, QStringLiteral("Summarize"), QStringLiteral("Summarize"), out);
    case TaskType::sequence: return embedded(880, 0.88, QStringLiteral("Sequence"), {}, out);
    case TaskType::crosstab: return embedded(900, 0.9, QStringLiteral("Cross Tab"), QStringLiteral("Cross Tab"), out);
    case TaskType::defineField:
        return embedded(640, 0.88, QStringLiteral("Define Field"), QStringLiteral("Define Field"), {},
                        QStringLiteral("The new column is added to this table (no separate output table)."));
    case TaskType::setVariable:
        return embedded(640, 0.88, QStringLiteral("Set Variable"), QStringLiteral("Set Variable"), {},
                        QStringLiteral("Sets a session variable. Use valid SQL for the value, e.g. 42, 'text', or "
                                       "(SELECT ...). Read it later with getvariable('YourName')."));
    case TaskType::comments:
        return embedded(560, 0.75, QStringLiteral("Comments"), QStringLiteral("Comments"), {},
                        QStringLiteral("Each non-empty line is added to the command log with a \"-- \" prefix (SQL "
                                       "comments). Nothing is executed against your tables. Use {{variable}} in text; "
                                       "values are filled when logged. F2 inserts fields or variables."));
    case TaskType::count:
        return embedded(
            640, 0.88, QStringLiteral("Count"), QStringLiteral("Count"), {},
            QStringLiteral("The count is written to scratch table ") + kind.scratchTable +
                QStringLiteral(" (omitted from the table list, same pattern as flow outputs), then DuckDB "
                               "session variable vCount is set from record_count (use getvariable('vCount') "
                               "in later SQL in this session)."));
    case TaskType::total:
        return embedded(820, 0.88, QStringLiteral("Total"), QStringLiteral("Total"), {},
                        QStringLiteral("Results are written to scratch table ") + kind.scratchTable +
                            QStringLiteral(" (hidden from the table list, same pattern as flow). One numeric field → "
                                           "session variable vTotal; multiple → vTotal1, vTotal2, … (read with "
                                           "getvariable in this session)."));
    case TaskType::statistics:
        return embedded(860, 0.88, QStringLiteral("Statistics"), kind.scratchTable, {},
                        QStringLiteral("Writes one aggregate row to ") + kind.scratchTable +
                            QStringLiteral(" (hidden from the table list) and sets session variables vMin, vMax, vAvg, "
                                           "… for this DuckDB session (read with getvariable / System variables)."));
    case TaskType::benfordAnalysis: {
        // Taken as a variable because embedded() has no parameter for the hint, which only Benford
        // sets.
        AdhocDialogSpec spec =
            embedded(620, 0.9, QStringLiteral("Benford Analysis"), QStringLiteral("Benford Analysis"), out);
        spec.outputHint = QStringLiteral("e.g. Benford_") + table + QStringLiteral("_Amount");
        return spec;
    }
    case TaskType::runningTotals: return ownButtons(900, 0.9, QStringLiteral("Running Totals"));
    case TaskType::flattenFile: return ownButtons(900, 0.9, QStringLiteral("Flatten File"));
    case TaskType::sample: return ownButtons(760, 0.9, QStringLiteral("Sample"));
    case TaskType::exportToExcel: return ownButtons(520, 0.9, QStringLiteral("Export Data"));
    // Of the entries in kinds(), only Cleanse Fields gets here. Its title is the suggested output,
    // such as "Sales_cleansed".
    default: return {Form::taskDialog, 0, 0, {}, {}, {}, {}, table + kind.defaultSuffix};
    }
}

// Translates the values an embedded editor reports into the same result a task editor would save,
// so that prepare() has one input form. A key the editor did not send reads as empty text.
TaskEditResult ViewTablesAdhoc::resultFromCapture(const AdhocTaskKind &kind, const QVariantMap &capture,
                                                  const QString &output) {
    // Title and output name are both set to the same text, so prepare() ends up with that name
    // whichever of the two it uses.
    TaskEditResult result;
    result.title = output;
    result.outputTableName = output;
    const auto text = [&](const char *key) { return capture.value(QLatin1String(key)).toString(); };
    switch (kind.type) {
    case TaskType::extractData: {
        // The field list counts only when selection is switched on and something is selected.
        // Otherwise the configuration is left alone and no selection is passed on.
        const QStringList selected = capture.value(QStringLiteral("selectedFields")).toStringList();
        if (capture.value(QStringLiteral("useFieldSelection")).toBool() && !selected.isEmpty())
            result.configuration = selected.join(QLatin1Char(','));
        result.filter = text("filter");
        break;
    }
    case TaskType::sortData: result.configuration = text("sortConfig"); break;
    case TaskType::setVariable: result.configuration = text("variableConfig"); break;
    case TaskType::comments: result.configuration = text("commentText"); break;
    case TaskType::count: result.filter = text("filter"); break;
    case TaskType::total:
        result.configuration = text("fieldConfig");
        result.filter = text("filter");
        break;
    case TaskType::statistics:
        result.configuration = text("fieldName");
        result.filter = text("filter");
        break;
    case TaskType::benfordAnalysis: {
        bool isNumber = false;
        // A failed conversion gives 0, so the flag decides and the count falls back to 1, the same
        // value startingTask() begins with.
        const int digits = text("leadingDigitCount").trimmed().toInt(&isNumber);
        result.configuration = encodeBenfordInputData(text("fieldName").trimmed(), isNumber ? digits : 1);
        break;
    }
    default:
        result.configuration = text("fieldConfig");
        break; // Duplicates, Summarize, Sequence, Cross Tab, Define Field
    }
    return result;
}

// Works in a fixed order: the check for the task type, the scratch name, the test of the output
// against the tables, then the generator. The first refusal wins, so the user sees one message at
// a time and the generator only sees input that passed.
AdhocRun ViewTablesAdhoc::prepare(const AdhocTaskKind &kind, const QString &table, const FieldList &fields,
                                  const TaskEditResult &result, const AppSettings &settings,
                                  const QString &databasePath, const QStringList &existingTables) {
    const QString config = result.configuration;
    // An editor that numbers its output itself (Extract's "Auto-number output table") hands back an empty
    // name: the output is then named after the task, as its editor says.
    const bool named = result.outputTableName && !result.outputTableName->trimmed().isEmpty();
    QString output = (named ? *result.outputTableName : result.title).trimmed();
    // Stays none for task types without a filter. Count, Total and Statistics turn a missing
    // filter into an empty one, while Extract passes on exactly what the editor gave.
    std::optional<QString> filter;
    // The configuration is the task's input unless a case below trims, re-encodes or drops it.
    QString inputData = config;
    QString name = output;
    const TaskType type = kind.type;
    const QString noName = QStringLiteral("Enter an output table name");

    // Each case either refuses or leaves inputData, name, output and filter ready for the task
    // built after the switch.
    switch (type) {
    case TaskType::extractData:
        if (output.isEmpty())
            return refused(noName);
        filter = result.filter;
        break;
    case TaskType::sortData:
        if (output.isEmpty())
            return refused(noName);
        if (config.trimmed().isEmpty())
            return refused(QStringLiteral("Add at least one sort field"));
        break;
    case TaskType::runningTotals: {
        if (output.isEmpty())
            return refused(noName);
        // The configuration is a list of parts split by ";", and the fields follow "fields:",
        // whose seven characters mid(7) skips. "fields:Amount,Qty" passes; "fields:," holds only
        // blanks and is refused.
        bool any = false;
        for (const QString &part : config.split(QLatin1Char(';')))
            if (part.startsWith(QLatin1String("fields:")))
                for (const QString &field : part.mid(7).split(QLatin1Char(',')))
                    any = any || !field.trimmed().isEmpty();
        if (!any)
            return refused(QStringLiteral("Select at least one total field"));
        break;
    }
    case TaskType::flattenFile:
        if (output.isEmpty())
            return refused(QStringLiteral("Enter a flatten output table name"));
        // The field to flatten stands before the first "|". value(0) also covers a configuration
        // without any separator.
        if (config.split(QLatin1Char('|')).value(0).trimmed().isEmpty())
            return refused(QStringLiteral("Select a field to flatten"));
        break;
    case TaskType::sample:
        if (output.isEmpty())
            return refused(QStringLiteral("Enter an extract table name"));
        break;
    case TaskType::cleanseFields:
        // This empty result differs from a refusal: it has neither SQL nor text, so a caller must
        // test for SQL before running it.
        if (config.isEmpty() || output.isEmpty())
            return {}; // nothing saved: nothing to run, nothing to say
        break;
    case TaskType::defineField: {
        inputData = config.trimmed();
        if (inputData.isEmpty())
            return refused(QStringLiteral("Configure the new field name and formula/source"));
        const std::optional<FieldDefinition> definition = FieldDefinition::fromString(inputData);
        // What is required depends on the kind of field: a static one needs the source field it
        // copies, any other needs a formula. The name is needed in both cases.
        const bool valid =
            definition && !definition->fieldName().trimmed().isEmpty() &&
            (definition->isStatic() ? !definition->staticSourceField().value_or(QString()).trimmed().isEmpty()
                                    : !definition->formula().trimmed().isEmpty());
        if (!valid)
            return refused(QStringLiteral("Enter a valid field name and expression/source"));
        // The column goes into the table being viewed, so the task is named after that table and
        // has no output of its own. This also keeps the test against the source table from
        // applying.
        name = table;
        output.clear();
        break;
    }
    case TaskType::setVariable: {
        const QList<SetVariableEntry> entries = parseSetVariableConfig(config);
        // One complete row is enough. Incomplete rows are not removed here: the configuration goes
        // to the generator as it is.
        if (std::none_of(entries.cbegin(), entries.cend(), [](const SetVariableEntry &e) { return e.isComplete(); }))
            return refused(QStringLiteral("Add at least one complete variable name/value row"));
        name = QStringLiteral("Set Variable");
        output.clear();
        break;
    }
    case TaskType::comments:
        if (config.trimmed().isEmpty())
            return refused(QStringLiteral("Enter at least one line of comment text"));
        name = QStringLiteral("Comments");
        output.clear();
        break;
    case TaskType::exportToExcel: {
        // The path is the second part when the first names a format, and the first part otherwise.
        // "csv|out.csv" and "out.csv" both pass, while "csv" alone has no second part and is
        // refused.
        const QStringList parts = config.split(QLatin1Char('|'));
        const QString first = parts.value(0);
        const bool format =
            first == QLatin1String("excel") || first == QLatin1String("csv") || first == QLatin1String("parquet");
        if ((format ? parts.value(1) : first).trimmed().isEmpty())
            return refused(QStringLiteral("Enter an export file path"));
        // The title only names the task. The file to write is in the configuration, so no table
        // name is kept.
        name = result.title.trimmed().isEmpty() ? QStringLiteral("Export Data") : result.title.trimmed();
        output.clear();
        break;
    }
    case TaskType::count:
        // A count needs no field, so whatever configuration came along is dropped.
        inputData.clear();
        filter = result.filter.value_or(QString());
        break;
    case TaskType::total:
        if (config.trimmed().isEmpty())
            return refused(QStringLiteral("Select at least one numeric field to total"));
        filter = result.filter.value_or(QString());
        break;
    case TaskType::statistics:
        inputData = config.trimmed();
        if (inputData.isEmpty())
            return refused(QStringLiteral("Select a numeric field for statistics"));
        filter = result.filter.value_or(QString());
        break;
    case TaskType::benfordAnalysis: {
        // Decoded and encoded again so that the field name goes on without surrounding blanks; the
        // number of leading digits is kept.
        const BenfordTaskConfig benford = parseBenfordInputData(config);
        if (benford.benfordField.trimmed().isEmpty())
            return refused(QStringLiteral("Select a numeric field to analyze"));
        if (output.isEmpty())
            return refused(noName);
        inputData = encodeBenfordInputData(benford.benfordField.trimmed(), benford.benfordLeadingDigitCount);
        break;
    }
    default: // Duplicates, Summarize, Sequence, Cross Tab: whatever the editor gives
        if (output.isEmpty())
            return refused(noName);
        break;
    }
    // Overrides any name the editor returned, because logScalarResults() and the notes in
    // dialogSpec() rely on the fixed scratch name.
    if (kind.output == Output::scratch)
        name = output = kind.scratchTable;

    bool replaces = false;
    // Only real output tables are compared with the source and the existing ones. A scratch table
    // is meant to be overwritten by each run, without asking.
    if (kind.output == Output::table)
        if (std::optional<AdhocRun> refusal = checkOutput(output, {table}, existingTables, &replaces))
            return *refusal;

    // Built from the ids of the kind, so that it fits the connection startingTask() gave the
    // editor's task.
    const GenTask source = syntheticOpen(kind.sourceId, table, kind.adhocId);
    const GenTask task({.id = kind.adhocId,
                        .inputData = inputData,
                        .name = name,
                        .outputTableName = output,
                        .type = type,
                        .filter = filter,
                        .availableFields = type == TaskType::comments ? FieldList{} : fields});
    // The generator gets the source as well as the task, because the task itself does not say
    // which table it reads.
    AdhocRun run = generate(task, {source, task}, settings, databasePath);
    // Filled in only for a usable run. For scratch kinds and kinds without output, outputTable
    // stays empty, so the caller is not told of a new table.
    if (run.refusal.isEmpty()) {
        run.outputTable = kind.output == Output::table ? output : QString();
        run.replacesTable = replaces;
    }
    return run;
}

// Appends tables in the order given. Unlike a join, it accepts the same table more than once.
AdhocRun ViewTablesAdhoc::prepareAppend(const QStringList &tables, const QString &output, const AppSettings &settings,
                                        const QString &databasePath, const QStringList &existingTables) {
    if (tables.size() < 2)
        return refused(QStringLiteral("Move at least two tables to the right (append order)"));
    const QString out = output.trimmed();
    if (out.isEmpty())
        return refused(QStringLiteral("Enter an output table name"));
    bool replaces = false;
    if (std::optional<AdhocRun> refusal = checkOutput(out, tables, existingTables, &replaces))
        return *refusal;
    QList<GenTask> all;
    QStringList ids;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        // Ids come from the position, not the table name: three tables give vt_app_0, vt_app_1 and
        // vt_app_2. So a table listed twice still yields two separate sources.
        ids.append(QStringLiteral("vt_app_") + QString::number(i));
        all.append(syntheticOpen(ids.last(), tables.at(i), QStringLiteral("vt_append_main")));
    }
    // The input is the joined list of source ids, "vt_app_0,vt_app_1" for two tables, and its
    // order is the append order. The id must equal the one given to each syntheticOpen() above.
    const GenTask append({.id = QStringLiteral("vt_append_main"),
                          .inputData = ids.join(QLatin1Char(',')),
                          .name = out,
                          .outputTableName = out,
                          .type = TaskType::append});
    all.append(append);
    AdhocRun run = generate(append, all, settings, databasePath);
    if (run.refusal.isEmpty()) {
        run.outputTable = out;
        run.replacesTable = replaces;
    }
    return run;
}

// Holds the two source ids that prepareJoin() gives its Open Table steps. Renaming them in one
// place only would leave the join pointing at tasks that do not exist.
QString ViewTablesAdhoc::joinStartingConfiguration() { return QStringLiteral("||INNER|vt_join_left|vt_join_right||"); }

// The join configuration is passed on unread. If the generator throws on it, the user gets the
// message through generate().
AdhocRun ViewTablesAdhoc::prepareJoin(const QString &left, const QString &right, const QString &configuration,
                                      const QString &output, const AppSettings &settings, const QString &databasePath,
                                      const QStringList &existingTables) {
    // Compared like any table name, so "Sales" and "sales " are refused as the same table.
    if (sameName(left, right))
        return refused(QStringLiteral("Choose two different tables"));
    const QString out = output.trimmed();
    if (out.isEmpty())
        return refused(QStringLiteral("Enter an output table name"));
    bool replaces = false;
    // Both sides count as sources: the result may replace neither of them.
    if (std::optional<AdhocRun> refusal = checkOutput(out, {left, right}, existingTables, &replaces))
        return *refusal;
    const GenTask join({.id = QStringLiteral("vt_join_main"),
                        .inputData = configuration,
                        .name = out,
                        .outputTableName = out,
                        .type = TaskType::joinTable});
    // Both sources point at the join by its id, and the list must hold all three tasks, since the
    // configuration refers to the sources by id.
    const QList<GenTask> all = {syntheticOpen(QStringLiteral("vt_join_left"), left, join.id),
                                syntheticOpen(QStringLiteral("vt_join_right"), right, join.id), join};
    AdhocRun run = generate(join, all, settings, databasePath);
    if (run.refusal.isEmpty()) {
        run.outputTable = out;
        run.replacesTable = replaces;
    }
    return run;
}

// Works on its own copy of the list. The sort is stable, so names that differ only in case or
// outer blanks keep the order they came in.
QStringList ViewTablesAdhoc::sortedTableNames(QStringList names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.trimmed().toLower() < b.trimmed().toLower(); });
    return names;
}

QString ViewTablesAdhoc::formatLogScalar(const QVariant &value) {
    // Tested before the types, since a null variant can still carry one and would then be written
    // as an empty text.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    // Text is quoted as in SQL, with inner quotes doubled: O'Brien becomes 'O''Brien'. That keeps
    // the text "5" apart from the number 5 in the log.
    if (value.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    return value.toString();
}

// Builds the lines as SQL comments, starting with a heading. A read error or an empty result takes
// the place of the rows, so the heading is always followed by something.
QStringList ViewTablesAdhoc::resultLogLines(const QString &label, const QString &scratch, const QList<ResultRow> &rows,
                                            const std::optional<QString> &readError) {
    QStringList lines{QStringLiteral("-- ") + label + QStringLiteral(" ad-hoc results (table: ") + scratch +
                      QLatin1Char(')')};
    if (readError) {
        lines.append(QStringLiteral("--   <unable to read ") + scratch + QStringLiteral(": ") + *readError +
                     QLatin1Char('>'));
        return lines;
    }
    if (rows.isEmpty()) {
        lines.append(QStringLiteral("--   <no rows produced>"));
        return lines;
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList columns;
        for (int c = 0; c < rows.at(r).names().size(); ++c)
            columns.append(rows.at(r).names().at(c) + QLatin1Char('=') + formatLogScalar(rows.at(r).values().value(c)));
        // Rows are numbered from 1, but only when there are several: a single Count row reads like
        // "--   record_count=12", while a second row starts with "row 2: ".
        lines.append(
            QStringLiteral("--   ") +
            (rows.size() > 1 ? QStringLiteral("row ") + QString::number(r + 1) + QStringLiteral(": ") : QString()) +
            columns.join(QStringLiteral(", ")));
    }
    return lines;
}

// Names the session variables worth showing after a run. For Count and Statistics they are fixed
// and do not depend on the rows; for Total they are read from the rows, since their number varies
// with the fields totalled.
QStringList ViewTablesAdhoc::featuredVariableNames(const QString &label, const QList<ResultRow> &rows) {
    QStringList names;
    if (label == QLatin1String("Count"))
        names.append(QStringLiteral("vCount"));
    else if (label == QLatin1String("Statistics"))
        for (const StatisticComputationSpec &spec : builtinStatisticComputationSpecs())
            names.append(spec.variableName);
    else if (label == QLatin1String("Total"))
        for (const ResultRow &row : rows)
            for (int c = 0; c < row.names().size(); ++c)
                if (row.names().at(c).compare(QLatin1String("variable_name"), Qt::CaseInsensitive) == 0) {
                    // Blank names are skipped and a repeated name is listed once, in the order of
                    // first appearance.
                    const QString name = row.values().value(c).toString().trimmed();
                    if (!name.isEmpty() && !names.contains(name))
                        names.append(name);
                }
    return names;
}

// To be called after the SQL has run, or failed to. It reads the scratch table back, reports the
// variables to feature and then writes the log; failures in reading or logging do not leave this
// method as standard exceptions.
void ViewTablesAdhoc::logScalarResults(DuckDbManager &database, const QString &label, const QString &scratch,
                                       const QString &sql, bool runCompleted, QStringList *featured) {
    QList<ResultRow> rows;
    std::optional<QString> readError;
    QStringList lines;
    // The table is read only after a completed run. A failed read is kept as text and becomes a
    // log line.
    if (runCompleted) {
        try {
            rows = database.query(QStringLiteral("SELECT * FROM ") + quoteTableName(scratch));
        } catch (const std::exception &error) {
            readError = QString::fromUtf8(error.what());
        }
        lines = resultLogLines(label, scratch, rows, readError);
    } else {
        // What the scratch table holds is an earlier run's: none of it is this run's result.
        lines = resultLogLines(label, scratch, {}, std::nullopt).mid(0, 1);
        // With no rows, resultLogLines() adds its own "no rows" line. Keeping just the first line
        // leaves the heading, and this text takes the place of the rest.
        lines.append(QStringLiteral("--   <no results: the run did not complete>"));
    }
    // Done before the logger is looked at, so the caller gets the names even when there is no
    // logger. The pointer may be null when nobody wants them.
    if (featured)
        *featured = featuredVariableNames(label, readError ? QList<ResultRow>{} : rows);
    SqlLogger *logger = database.sqlLogger();
    if (!logger)
        return;
    const QString source = QStringLiteral("View Tables ad-hoc");
    try {
        // The statement is logged first, under a comment line that tells where it came from, so
        // the result lines that follow can be read against it.
        const qint64 id = logger->logBefore(
            source, QStringLiteral("-- ") + label + QStringLiteral(" ad-hoc SQL (executed via View Tables)\n") + sql);
        // A negative id means there is no entry to complete, so the result lines are not attempted
        // either.
        if (id < 0)
            return;
        if (runCompleted)
            logger->logAfter(id, QStringLiteral("success"), label + QStringLiteral(" ad-hoc executed"), 0, 0);
        else
            logger->logAfter(id, QStringLiteral("error"), label + QStringLiteral(" ad-hoc did not complete"), 0, 0,
                             QStringLiteral("The run failed or was stopped"));
        // Each line becomes an entry of its own, opened and closed at once. They are closed as
        // success even after a failed run, because the run's outcome is already recorded on the
        // SQL entry above.
        for (const QString &line : lines) {
            const qint64 lineId = logger->logBefore(source, line);
            if (lineId < 0)
                return;
            logger->logAfter(lineId, QStringLiteral("success"), std::nullopt, 0, 0);
        }
    } catch (const std::exception &) {
        // The log is a record of the run, not part of it: the remaining lines are dropped.
    }
}

} // namespace kto
