#pragma once

#include "model/settings/app_settings.h"
#include "model/task/generator_task.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace kto {

class DuckDbManager;
class ResultRow;
struct TaskEditResult;

// What a run of one task type straight on a table needs: its synthetic ids, its output and checks.
struct AdhocTaskKind {
    enum class Output { table, scratch, none };
    QString typeName; // the task type's display name, as the registry and the ribbon spell it
    TaskType type;
    QString sourceId; // the synthetic Open Table task standing for the table
    QString adhocId;
    Output output = Output::table;
    QString defaultSuffix; // the default output table is the table name followed by this
    QString scratchTable;  // Count, Total, Statistics: where the generator writes the values
    bool takesViewFilter = false;
};

// How the runner frames a type's editor. Embedded: the editor's fields only, inside the runner's own
// dialog with the source line, a note, the output name and Cancel / Run. Own buttons: the editor's own
// dialog, its Save reading "Run". Task dialog: the type's dialog as the flow opens it (Cleanse Fields).
struct AdhocDialogSpec {
    enum class Form { embedded, ownButtons, taskDialog };
    Form form = Form::ownButtons;
    int maxWidth = 780;
    double heightFraction = 0.88; // of the screen's height
    QString headerTitle;
    QString note;        // small grey text under the source line; empty for none
    QString outputLabel; // the output table name field's label; empty when the dialog has none
    QString outputHint;  // its hint; empty for the default
    QString editorTitle; // the title handed to the editor
};

// The prepared run: the SQL, or why it is refused (the dialog stays open), or neither (nothing to do).
struct AdhocRun {
    QString sql;
    QString outputTable; // the table to show afterwards; empty when the type writes none
    QString refusal;
    bool refusalIsError = false; // a generation failure, shown in red
    bool replacesTable = false;  // the output name is an existing table the run would replace
    bool empty() const { return sql.isEmpty() && refusal.isEmpty(); }
};

// A task run directly on one project table from the table view, without a flow: the task and a
// synthetic Open Table task on the table go through the flow run's SQL generator, and the SQL runs
// through the interpreter like any script. The scratch tables of the value-producing tasks carry names
// of their own, hidden from the table list like flow working tables but never a flow's or the user's.
class ViewTablesAdhoc {
public:
    // The kind of a display name (aliases included: "Crosstab", "Running Total", the export names), or
    // none for a type the table view cannot run.
    static const AdhocTaskKind *kindFor(const QString &typeName);
    static QString notAvailableText(const QString &typeName);

    // The table's columns as fields: categories of the engine types, positions 1, 2, ..., length 50.
    static FieldList describeTableFields(DuckDbManager &database, const QString &table);
    static FieldList fieldsFromDescribeRows(const QList<ResultRow> &rows);

    static generator::RaruzazizTask syntheticOpen(const QString &sourceId, const QString &table,
                                                  const QString &adhocId);
    static QString defaultOutputName(const AdhocTaskKind &kind, const QString &table, const FieldList &fields);
    // The task an editor opens on: the described fields, the default output as its title and the
    // starting configuration of the type (the view filter for the types that take it).
    static RaruzazizTask startingTask(const AdhocTaskKind &kind, const QString &table, const FieldList &fields,
                                      const QString &viewFilter);

    static AdhocDialogSpec dialogSpec(const AdhocTaskKind &kind, const QString &table);
    // An embedded editor's capture map and the dialog's output name as the editor result prepare() checks.
    static TaskEditResult resultFromCapture(const AdhocTaskKind &kind, const QVariantMap &capture,
                                            const QString &output);

    // Checks the editor's result and generates the SQL. `existingTables` are the project's tables: the
    // source table is never an output, and replacing another table is reported for the caller to ask.
    static AdhocRun prepare(const AdhocTaskKind &kind, const QString &table, const FieldList &fields,
                            const TaskEditResult &result, const AppSettings &settings, const QString &databasePath,
                            const QStringList &existingTables);
    // Append: the tables in order (two or more) below one another into `output`.
    static AdhocRun prepareAppend(const QStringList &tables, const QString &output, const AppSettings &settings,
                                  const QString &databasePath, const QStringList &existingTables);
    // Join: the Join Table configuration whose primary and secondary tasks are the two synthetic ids.
    static AdhocRun prepareJoin(const QString &left, const QString &right, const QString &configuration,
                                const QString &output, const AppSettings &settings, const QString &databasePath,
                                const QStringList &existingTables);
    static QString joinStartingConfiguration();
    // Table names in the order the dialogs offer them: trimmed and lower-cased, compared code by code.
    static QStringList sortedTableNames(QStringList names);

    // After a Count, Total or Statistics run: the command log lines of the scratch table's rows.
    static QStringList resultLogLines(const QString &label, const QString &scratch, const QList<ResultRow> &rows,
                                      const std::optional<QString> &readError);
    static QString formatLogScalar(const QVariant &value);
    static QStringList featuredVariableNames(const QString &label, const QList<ResultRow> &rows);
    // Writes the SQL and the result lines to the command log; reads the scratch table itself. A run that
    // failed or was stopped is logged as such, and the scratch table, an earlier run's, is not read.
    static void logScalarResults(DuckDbManager &database, const QString &label, const QString &scratch,
                                 const QString &sql, bool runCompleted, QStringList *featured = nullptr);
};

} // namespace kto
