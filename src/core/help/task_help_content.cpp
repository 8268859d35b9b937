/*
 * Holds the help texts for the task types and works out which of them the ribbon offers in a mode.
 * The exact task name is the key throughout: one static table carries the texts, a second the
 * ribbon order, and two deny lists hide names. For the ribbon, the order list is filtered through
 * the visibility rule; for a tooltip, the entry is looked up, its text for the mode is chosen and
 * the name is put in front. The two paths do not consult each other, so a hidden task still has
 * its tooltip. The tables are built on first use and not changed afterwards, so the functions need
 * no order of calls.
 */
#include "help/task_help_content.h"

#include <QHash>

namespace kto {

namespace {

// Shared ending of the general, ACL and Quindle texts of "Do SCRIPT", so the connection rule reads
// the same in all three. The leading blank is needed because it is appended straight after a full
// stop.
const QString kScriptChain = QStringLiteral(
    " Connect an upstream table when the script expects input. After a Do SCRIPT only another Do SCRIPT, "
    "Open Table, Import Data or Set Variable may follow (an organizational / non-table chain).");

// Builds one table row. The parameter order differs from the struct: the example comes third here,
// so that a task without texts of its own for a mode can leave out the last two arguments. To give
// a Quindle text but no ACL text, pass std::nullopt in the fourth place, as "External Script"
// does; a single extra text would otherwise land in the ACL field.
TaskHelpEntry entry(const char *name, const QString &general, const char *example,
                    std::optional<QString> acl = std::nullopt, std::optional<QString> quindle = std::nullopt) {
    // Filled by position, so this must follow the field order of TaskHelpEntry. Swapping the two
    // optional fields there would still compile and exchange the texts. The name and the example
    // arrive as narrow strings and are decoded as UTF-8, which matters for the arrow in the "Find
    // and Replace" example and the dash in the "Unpivot" one.
    return {QString::fromUtf8(name), general, std::move(acl), std::move(quindle), QString::fromUtf8(example)};
}

} // namespace

// The single source of the help texts. To add a task, add a row here and put the same name, letter
// for letter, in taskHelpRibbonOrder(): without the row its tooltip is the bare name, and without
// the ribbon name ribbonTaskOrderVisible() does not list it. The order of the rows is independent
// of the ribbon: "Visualization" is 12th here and last there.
const QList<TaskHelpEntry> &taskHelpEntries() {
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference. Five tasks carry texts for a mode: "Do SCRIPT", "Import Data", "Join
    // Table" and "Export Data" for both modes, "External Script" for Quindle alone. The others
    // rely on the fallback to the general text.
    static const QList<TaskHelpEntry> entries{
        entry(
            "Do SCRIPT",
            QStringLiteral(
                "Runs a saved script as a step in the flow: an ACL script (ACL Zivavador) or a SQL script (Korvel).") +
                kScriptChain,
            "Drag a script from the Scripts sidebar, connect it from an Open Table and double-click it to choose the "
            "script; connect a Set Variable next to set its parameters.",
            QStringLiteral("Runs a saved ACL script as a step in the flow.") + kScriptChain,
            QStringLiteral("Runs a saved SQL script as a step in the flow.") + kScriptChain),
        entry(
            "External Script",
            QStringLiteral("Runs a shell script (.sh) or an executable program as a step. The working directory is the "
                           "script's folder and "
                           "the exit code is stored in vScriptStatus.TaskNNN. Variables pass through; table fields do "
                           "not. The same connection rules as for Do SCRIPT apply."),
            "After a Set Variable that builds a path, browse to backup.sh, then use "
            "getvariable('vScriptStatus.TaskNNN') or {{vScriptStatus.TaskNNN}} downstream.",
            std::nullopt,
            QStringLiteral("Runs a shell script (.sh) or an executable program as a step. The working directory is the "
                           "script's folder and "
                           "the exit code is stored in vScriptStatus.TaskNNN. The path supports {{variables}}; the run "
                           "waits for the exit, and a non-zero exit does not stop the flow but is reported when the "
                           "run ends. Variables pass through; "
                           "table fields do not. The same connection rules as for Do SCRIPT apply.")),
        entry("Import Data",
              QStringLiteral(
                  "Brings external data into the project as a new table. ACL Zivavador: Excel, CSV and print "
                  "reports. Korvel: Excel, CSV, Parquet, JSON, Google Sheets, print/PDF reports, REST API, ODBC "
                  "and copies from another Korvel, ACL or Arbutus project."),
              "At the start of a flow pick Parquet or CSV and set the output table name (Sales_2024); for JSON choose "
              "the records path.",
              QStringLiteral("Brings external data into the project as a new table. Common sources are Excel, CSV, and "
                             "print reports."),
              QStringLiteral(
                  "Brings external data into the project as a new table: Excel, CSV, Parquet, JSON, Google Sheets, "
                  "print/PDF reports, REST API, ODBC, or a copy from another Korvel, ACL or Arbutus project.")),
        entry("Open Table",
              QStringLiteral("Opens an existing project table so downstream tasks can use it. Often the first step "
                             "after data is already in the project."),
              "Drag the Customers table from the sidebar, or add Open Table and select Customers."),
        entry("Extract Data",
              QStringLiteral("Keeps only rows that match filter conditions you define. The list of fields to be "
                             "extacted can also be defined here."),
              "Filter where Region = \"East\" AND Amount > 1000."),
        entry("Sort Data", QStringLiteral("Orders records by one or more fields, ascending or descending."),
              "PayDate ascending, then Amount descending."),
        entry("Append", QStringLiteral("Stacks records from two or more tables into one output table."),
              "Q1_Sales and Q2_Sales into Combined_H1_Sales."),
        entry("Join Table",
              QStringLiteral("Combines two tables by matching key fields (inner, left, right, or full join, depending "
                             "on configuration)."),
              "Orders to Customers on CustomerID; fuzzy join is also available.",
              QStringLiteral("Combines two tables by matching key fields (primary, secondary, depending on "
                             "configuration). Fuzzy join is also available."),
              QStringLiteral("Combines two tables by matching key fields (inner, left, right, or full join, depending "
                             "on configuration).")),
        entry("Find and Replace",
              QStringLiteral(
                  "Searches a column of the F (main) table with the values of the R (lookup) table. Entire-field "
                  "match by default (fast); advanced options: beginning or any part, case-insensitive, whole "
                  "word (Korvel only)."),
              "Match Keywords exactly in Comment (F), or Advanced \u2192 Any part for substrings."),
        entry("Export Data", QStringLiteral("Writes the input table to Excel (.xlsx), CSV, or (Korvel) Parquet."),
              "An Excel export to C:\\Reports\\Regional_Summary.xlsx after a Summarize.",
              QStringLiteral("Writes the input table to Excel (.xlsx) or a delimited CSV file."),
              QStringLiteral(
                  "Writes the input table to Excel (.xlsx), CSV or Parquet; the format is chosen in the editor, "
                  "with Excel layout options such as a frozen header and grouping.")),
        entry("Export to PNG",
              QStringLiteral(
                  "Saves a PNG image of the preceding Visualization or Benford Analysis task to a folder and file "
                  "name, optionally with the date and time in the file name and a short metadata footer. The "
                  "full visualization details are always stored in the PNG metadata."),
              "After a Visualization, the path C:\\Reports\\Sales_Chart with the date and time in the file name."),
        entry("Visualization",
              QStringLiteral(
                  "Creates a chart from the upstream table. Chart type and fields can be set before the flow has "
                  "run, from the expected fields of field propagation. It produces no outgoing table and needs "
                  "a Visualization Name. It shows live data once the upstream step has completed, else earlier "
                  "data with a \"Data is outdated\" banner. Export to PNG may follow."),
              "After a Summarize or Extract, the name \"Sales by Region\" with a pie or line chart."),
        entry("Duplicates",
              QStringLiteral("Finds duplicate records based on the key fields you specify. Output is usually the "
                             "duplicate rows or a duplicate-key report."),
              "InvoiceNo and VendorID."),
        entry("Summarize",
              QStringLiteral(
                  "Groups records and computes statistics per group, with a COUNT column per group as ACL does."),
              "Sales by Region with SUM(Amount) and COUNT."),
        entry("Sequence", QStringLiteral("Identifies gaps in the sequence of numeric or datefields"),
              "Numbering transactions within each AccountID."),
        entry("Crosstab",
              QStringLiteral("Builds a cross-tabulation (pivot-style) table from row fields, column fields, and values "
                             "to aggregate."),
              "Amount by Product rows and Month columns."),
        entry("Unpivot",
              QStringLiteral(
                  "Turns selected columns into rows (attribute and value) and keeps the detail fields on each row; "
                  "the inverse of Crosstab. DuckDB and Korvel mode only."),
              "Customer and Region as detail, Jan\u2013Dec into Month and Sales."),
        entry("Unique",
              QStringLiteral(
                  "Keeps all columns and appends UniqueStatus (Unique or Duplicate) by key fields; the first row "
                  "per key in table order counts as unique. Outputs all rows, unique rows only or duplicate "
                  "rows only. DuckDB and Korvel mode only."),
              "Key InvoiceNo + VendorID, Unique Only."),
        entry(
            "Text to Columns",
            QStringLiteral(
                "Splits a text field at a delimiter (comma, tab, space, semicolon, pipe, colon or a custom "
                "multi-character delimiter) into at most 20 columns; the source field stays. DuckDB and Korvel only."),
            "Address on comma with the suffix \"_\" into Address_1, Address_2, Address_3."),
        entry("Count",
              QStringLiteral("Counts records (optionally with a filter) and stores the result in a session variable "
                             "for use in later steps."),
              "Rows where Status = \"Open\" into {{vOpenCount}}."),
        entry("Total", QStringLiteral("Totals a numeric field and stores the result in a session variable."),
              "Amount into {{vGrandTotal}}."),
        entry("Statistics",
              QStringLiteral("Calculates statistical measures (such as minimum, maximum, mean, and standard deviation) "
                             "on a field and stores results in variables."),
              "The average Amount into {{vAvgAmount}}."),
        entry("Benford Analysis",
              QStringLiteral(
                  "Tests whether the leading digits of a numeric field follow Benford's Law, with 1, 2 or 3 leading "
                  "digits and expected percentages from log10(1 + 1/d). Outputs digit frequencies, deviations "
                  "and risk flags; also runs ad hoc from View Tables, and its result tables open with View "
                  "Benford Results."),
              "Amount with one leading digit, then View Benford Results."),
        entry("Running Totals",
              QStringLiteral("Computes cumulative totals within groups as records are processed in sort order."),
              "Amount by TransactionDate within AccountID."),
        entry("Flatten File",
              QStringLiteral("Flattens hierarchical or multi-line file layouts into a single-level table structure."),
              "A multi-line invoice extract with the header fields repeated."),
        entry("Define Field",
              QStringLiteral(
                  "Adds a computed field on the table in place (formulas, character/numeric/date conversions, etc.)."),
              "Profit as Revenue minus Cost."),
        entry("Cleanse Fields",
              QStringLiteral("Creates a new table with the same fields in order, optionally renaming columns, "
                             "converting types, and replacing NULL values."),
              "Rename Cust_ID, convert Amount to DECIMAL(18,2), NULL Status to \"Unknown\"."),
        entry("Python",
              QStringLiteral(
                  "Runs a discovered Python plugin from the Python scripts folder on the incoming table; in this "
                  "stage only the plugin choice and the incoming fields."),
              "\"Official/Sort Table\" from the Python Plugin list."),
        entry("Set Variable",
              QStringLiteral("Sets one or more session variables from a field value, an expression or a constant, for "
                             "filters, paths or comments."),
              "{{vCutoffDate}} for downstream Extract tasks, or constants after a Do SCRIPT."),
        entry("Comments",
              QStringLiteral("Inserts documentation comments into generated code. Does not change table data."),
              "A Comments task with a month-end close notice before the export steps."),
        entry("Sample", QStringLiteral("Selects a random or systematic sample of records for testing or audit work."),
              "100 random records, or every 10th record."),
    };
    return entries;
}

// Finds an entry by its exact, case-sensitive name: "Sort Data" is found, "sort data" is not, and
// an empty or unknown name gives nullopt. The index is a local rebuilt from the whole table on
// each call, so a caller that needs many entries does less work by walking taskHelpEntries()
// itself.
std::optional<TaskHelpEntry> taskHelpEntry(const QString &taskName) {
    // Built on each use; a later entry of the same name would win.
    QHash<QString, TaskHelpEntry> byName;
    for (const TaskHelpEntry &each : taskHelpEntries())
        byName.insert(each.taskName, each);
    // constFind leaves the hash as it is when the name is missing, where operator[] on a non-const
    // hash would insert an empty entry and hide the miss.
    const auto it = byName.constFind(taskName);
    if (it == byName.constEnd())
        return std::nullopt;
    // Copies the entry into the result before the local hash is destroyed; a pointer or reference
    // into the hash would dangle here.
    return *it;
}

// Picks by mode, then falls back. For "Export Data", Quindle gets the text that mentions Parquet
// and ACL the one that stops at a delimited CSV file; for "Sort Data" both get the general text.
// The fallback depends on whether the optional is set, not on its content, so a text set to an
// empty string would be returned empty. The example text is not part of the result.
QString taskHelpModeText(const TaskHelpEntry &entry, AppMode mode) {
    if (mode == AppMode::Quindle)
        return entry.quindleText.value_or(entry.generalText);
    if (mode == AppMode::ACL_Raruzaziz)
        return entry.aclText.value_or(entry.generalText);
    // Reached by a mode that is neither of the two above, even when the entry has texts for those
    // modes.
    return entry.generalText;
}

// The left-to-right order before filtering, holding the same 31 names as the help table but
// arranged differently: "Benford Analysis" and "Visualization" close the list here, while in the
// table they are 23rd and 12th. Being listed does not make a task visible: "Python" is in the
// list, yet isRibbonTaskVisibleForMode() rejects it in each mode.
const QStringList &taskHelpRibbonOrder() {
    static const QStringList order{
        "Do SCRIPT",      "External Script", "Import Data",      "Open Table",     "Extract Data",  "Sort Data",
        "Append",         "Join Table",      "Find and Replace", "Export Data",    "Export to PNG", "Duplicates",
        "Summarize",      "Sequence",        "Crosstab",         "Unpivot",        "Unique",        "Text to Columns",
        "Count",          "Total",           "Statistics",       "Running Totals", "Flatten File",  "Define Field",
        "Cleanse Fields", "Python",          "Set Variable",     "Comments",       "Sample",        "Benford Analysis",
        "Visualization"};
    return order;
}

// Works by exclusion: a name is visible unless a list below rejects it, so a new task shows up in
// each mode until it is added to one of them, and an unknown or misspelt name also gives true. The
// comparison is exact and case-sensitive. The view parameter is unnamed because the rule does not
// read it.
bool isRibbonTaskVisibleForMode(const QString &taskName, AppMode mode, UiViewMode) {
    // Hidden whatever the mode. Of these names just "Python" occurs in the ribbon order; the
    // others matter to callers that ask about a name directly.
    static const QStringList never{"Macro",  "Input", "Output", "Python", "Export to Excel", "Export to Delimited",
                                   "Do Flow"};
    // Hidden in ACL mode on top of the list above. All nine occur in the ribbon order, so that
    // mode shows 31 - 1 - 9 = 21 tasks and the other modes show 30.
    static const QStringList notAcl{"Export to PNG",    "Unpivot",         "Unique",
                                    "Text to Columns",  "Visualization",   "Cleanse Fields",
                                    "Find and Replace", "External Script", "Do SCRIPT"};
    if (never.contains(taskName))
        return false;
    if (mode == AppMode::ACL_Raruzaziz && notAcl.contains(taskName))
        return false;
    return true;
}

QStringList ribbonTaskOrderVisible(AppMode mode) {
    QStringList visible;
    // Filtering while walking the order list keeps the ribbon sequence. The view passed here is an
    // arbitrary value, which is fine as long as the rule ignores it; if visibility ever depends on
    // the view, this function needs a view parameter too.
    for (const QString &name : taskHelpRibbonOrder())
        if (isRibbonTaskVisibleForMode(name, mode, UiViewMode::blank))
            visible << name;
    return visible;
}

// Does not check visibility, so "Do SCRIPT" gets its ACL text in ACL mode although its tile is
// hidden there. "Macro" has no help entry and comes back as just "Macro".
QString taskRibbonTooltipMessage(const QString &taskName, AppMode mode) {
    const std::optional<TaskHelpEntry> found = taskHelpEntry(taskName);
    if (!found)
        return taskName;
    return taskName + QStringLiteral("\n\n") + taskHelpModeText(*found, mode);
}

} // namespace kto
