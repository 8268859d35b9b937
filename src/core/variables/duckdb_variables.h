#pragma once

// The DuckDB session variables of the open project as the variables dialog and the insert picker show
// them: rows of duckdb_variables() without the task-qualified flow names, their table layout and number
// display, what the dialog says around them, and the reset of plain session variables.

#include "project/result_row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

std::optional<QString> variableNameFromRow(const ResultRow &row);
std::optional<QString> variableValuePreviewFromRow(const ResultRow &row);
std::optional<QString> variableTypeFromRow(const ResultRow &row);
// Trimmed; a name in double quotes loses them and its doubled inner quotes become single.
QString normalizeVariableName(const QString &name);
bool rowMatchesFeaturedSet(const ResultRow &row, const QStringList &featured);
// Rows with a plain session name: none of the flows' "vCount.Task002" names.
ResultRows rowsExcludingFlowQualified(const ResultRows &rows);

// Reads "SELECT * FROM duckdb_variables()" through the manager (opening the project when needed and
// leaving it open) and keeps the plain session rows.
ResultRows loadSessionVariableRows(DuckDbManager &manager, const QString &projectPath);

// ---- the table ----
QStringList keysInDisplayOrder(const ResultRow &firstRow);
int columnIndexByRowKey(const QStringList &keys, const QString &key);
bool isVariableNameColumn(const QStringList &keys, int index);
bool isVariableValueColumn(const QStringList &keys, int index);
QString headingForVariablesColumn(int index);
QList<int> variablesColumnFlexes(const QStringList &keys);
// The "Value" column's text: integers and whole numbers with thousands separators, others with two
// decimals; words, hex and non-numbers unchanged.
QString formatNumericWithThousandsSeparators(const QString &text);

// ---- what the dialog shows ----
struct VariablesDialogView {
    QString title;                 // "Variables from this run" or "System variables"
    QString subtitle;              // the featured names, at most six and a count of the others
    std::optional<QString> notice; // the fallback to the full list
    bool featuredOnly = false;
    bool initialShowAll = false; // the body's first choice between matching and all rows
};
VariablesDialogView variablesDialogView(const ResultRows &rows, const QStringList &featured, bool preferFeaturedOnly);
// The rows on show and whether "Show all session variables" is offered.
ResultRows variablesDisplayRows(const ResultRows &rows, const QStringList &featured, bool showAll);
bool canExpandToAllVariables(const ResultRows &rows, const QStringList &featured, bool showAll);

// ---- Delete all ----
QString resetVariableSqlForName(const QString &name);
struct VariableResetOutcome {
    QStringList reset;    // the names reset, in order
    QStringList failures; // "name: error"
};
// Resets every plain session variable of the fresh list once (names compared without case); a failing
// reset is collected and the others still run. Listing failures pass through.
VariableResetOutcome resetAllSessionVariables(DuckDbManager &manager, const QString &projectPath);
// "Some variables could not be reset: " with the first three and a count of the others; empty for none.
QString resetFailuresNotice(const QStringList &failures);

// ---- the insert picker ----
struct VariablePickRow {
    QString name;
    QString type;
    QString value;
    bool operator==(const VariablePickRow &) const = default;
};
// One row a name (case-insensitively, the first stands), sorted by lower-cased name.
QList<VariablePickRow> variablePickRows(const ResultRows &rows);
QList<VariablePickRow> filterVariablePickRows(const QList<VariablePickRow> &rows, const QString &search);
// "type · value", the value cut to 72 characters and "…"; empty when both are.
QString variablePickRowDetail(const VariablePickRow &row);

} // namespace kto
