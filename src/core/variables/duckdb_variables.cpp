/*
 * Reads DuckDB's session variables as rows and turns them into what a dialog table and a picker
 * list display. Rows come from loadSessionVariableRows, which opens the project first and drops
 * task-qualified names; the row helpers then find name, value and type by column name in whatever
 * case it arrives. Names are unquoted and lower-cased before they are matched, so quoting and case
 * do not split one variable into two. The dialog functions keep no state and must be given the
 * same rows and featured names on each call, while the reset fetches its own list.
 */
#include "variables/duckdb_variables.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "model/task/task_scalar_variable.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

// The first column whose lower-cased name equals the argument decides, so the argument must itself
// be lower case. A missing column and an SQL NULL both come back as absent, and callers cannot
// tell them apart.
std::optional<QString> columnText(const ResultRow &row, const QString &column) {
    for (int i = 0; i < row.size(); ++i) {
        if (row.names().at(i).toLower() != column)
            continue;
        const QVariant value = row.values().at(i);
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        return value.toString();
    }
    return std::nullopt;
}

// The form used to compare names: "VRate" in double quotes and a bare vrate both become vrate.
QString featuredKey(const QString &name) { return normalizeVariableName(name).toLower(); }

} // namespace

std::optional<QString> variableNameFromRow(const ResultRow &row) { return columnText(row, QStringLiteral("name")); }
std::optional<QString> variableValuePreviewFromRow(const ResultRow &row) {
    return columnText(row, QStringLiteral("value"));
}
std::optional<QString> variableTypeFromRow(const ResultRow &row) { return columnText(row, QStringLiteral("type")); }

QString normalizeVariableName(const QString &name) {
    QString trimmed = name.trimmed();
    // A lone double quote both starts and ends with itself, so two characters are needed before a
    // pair can be removed. Trimming happens outside the quotes only; spaces inside them belong to
    // the name.
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        return trimmed.mid(1, trimmed.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return trimmed;
}

bool rowMatchesFeaturedSet(const ResultRow &row, const QStringList &featured) {
    const std::optional<QString> name = variableNameFromRow(row);
    if (!name)
        return false;
    const QString key = featuredKey(*name);
    return std::any_of(featured.cbegin(), featured.cend(), [&key](const QString &f) { return featuredKey(f) == key; });
}

ResultRows rowsExcludingFlowQualified(const ResultRows &rows) {
    ResultRows kept;
    for (const ResultRow &row : rows) {
        const std::optional<QString> name = variableNameFromRow(row);
        if (!name)
            continue;
        // Only the test uses the normalized name; the row is kept as it was read, so later readers
        // have to normalize the name again.
        const QString normalized = normalizeVariableName(*name);
        if (!normalized.isEmpty() && !isTaskQualifiedFlowVariableName(normalized))
            kept << row;
    }
    return kept;
}

ResultRows loadSessionVariableRows(DuckDbManager &manager, const QString &projectPath) {
    manager.ensureOpen(projectPath);
    return rowsExcludingFlowQualified(manager.query(QStringLiteral("SELECT * FROM duckdb_variables()")));
}

// Returns the keys in their original spelling, because they are used to look values up. When name,
// value and type are all present only these three are returned and other columns are dropped; if
// one is missing, the keys stay as they came.
QStringList keysInDisplayOrder(const ResultRow &firstRow) {
    const QStringList &keys = firstRow.names();
    QString name, value, type;
    for (const QString &key : keys) {
        const QString lower = key.toLower();
        if (lower == QLatin1String("name"))
            name = key;
        else if (lower == QLatin1String("value"))
            value = key;
        else if (lower == QLatin1String("type"))
            type = key;
    }
    if (!name.isEmpty() && !value.isEmpty() && !type.isEmpty())
        return {name, value, type};
    return keys;
}

int columnIndexByRowKey(const QStringList &keys, const QString &key) {
    for (int i = 0; i < keys.size(); ++i)
        if (keys.at(i).toLower() == key)
            return i;
    return -1;
}

// Without a column called name the first column takes that role, so a result with unfamiliar
// headings still gets a name column.
bool isVariableNameColumn(const QStringList &keys, int index) {
    const int at = columnIndexByRowKey(keys, QStringLiteral("name"));
    return at >= 0 ? index == at : index == 0 && !keys.isEmpty();
}

// The fallback is the second column, and a single-column result has no value column at all.
bool isVariableValueColumn(const QStringList &keys, int index) {
    const int at = columnIndexByRowKey(keys, QStringLiteral("value"));
    return at >= 0 ? index == at : index == 1 && keys.size() >= 2;
}

// Headings go by position, not by key, so they fit only keys already arranged by
// keysInDisplayOrder. An index of 3 gives "Column 4".
QString headingForVariablesColumn(int index) {
    switch (index) {
    case 0: return QStringLiteral("Variable");
    case 1: return QStringLiteral("Value");
    case 2: return QStringLiteral("Data Type");
    default: return QStringLiteral("Column ") + QString::number(index + 1);
    }
}

// One weight per key, in key order: name, value, type gives 32, 46, 22, and each further column
// gets 22 as well.
QList<int> variablesColumnFlexes(const QStringList &keys) {
    QList<int> flexes;
    for (int i = 0; i < keys.size(); ++i)
        flexes << (isVariableNameColumn(keys, i) ? 32 : isVariableValueColumn(keys, i) ? 46 : 22);
    return flexes;
}

QString formatNumericWithThousandsSeparators(const QString &text) {
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty() || lower.startsWith(QLatin1String("0x")) || lower == QLatin1String("true") ||
        lower == QLatin1String("false") || lower == QLatin1String("null"))
        return text;
    // A fixed locale keeps the grouping the same on every machine, whatever the system's regional
    // settings are.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    bool isInteger = false;
    // Integers are tried before doubles because a double cannot hold every 64-bit integer exactly,
    // and long values would lose their last digits.
    const qlonglong integer = trimmed.toLongLong(&isInteger);
    if (isInteger)
        return english.toString(integer);
    bool isNumber = false;
    const double number = trimmed.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(number))
        return text;
    // The bound keeps the rounded value inside the 64-bit range. "1e3" becomes 1,000 and "2.0"
    // becomes 2, while "1234.5" falls through to 1,234.50.
    if (number == std::trunc(number) && std::fabs(number) < 1e18)
        return english.toString(static_cast<qlonglong>(std::llround(number)));
    return english.toString(number, 'f', 2);
}

VariablesDialogView variablesDialogView(const ResultRows &rows, const QStringList &featured, bool preferFeaturedOnly) {
    VariablesDialogView view;
    const bool anyMatch = std::any_of(
        rows.cbegin(), rows.cend(), [&featured](const ResultRow &row) { return rowMatchesFeaturedSet(row, featured); });
    const bool haveFeatured = !featured.isEmpty();
    // The notice is for a list that has rows but none of the featured names; an empty list gets no
    // such explanation.
    if (preferFeaturedOnly && haveFeatured && !anyMatch && !rows.isEmpty())
        view.notice =
            QStringLiteral("Could not find any of the expected variable names in duckdb_variables() (they may "
                           "use a different spelling). Showing the full session list instead.");
    view.featuredOnly = preferFeaturedOnly && haveFeatured && anyMatch;
    view.title = view.featuredOnly ? QStringLiteral("Variables from this run") : QStringLiteral("System variables");
    if (haveFeatured) {
        // With eight featured names the subtitle lists six and ends in "(+2 more)".
        view.subtitle = featured.mid(0, 6).join(QStringLiteral(", "));
        if (featured.size() > 6)
            view.subtitle += QStringLiteral(" … (+%1 more)").arg(featured.size() - 6);
    }
    // Starting on the full list when nothing matches agrees with the notice above. With no rows at
    // all the preference stands and the result is false.
    view.initialShowAll = (preferFeaturedOnly && !anyMatch && !rows.isEmpty()) ? true : !preferFeaturedOnly;
    return view;
}

// When no row matches, all rows are returned even with showAll off, so the table is not blank
// while variables exist. Row order is unchanged.
ResultRows variablesDisplayRows(const ResultRows &rows, const QStringList &featured, bool showAll) {
    ResultRows matching;
    for (const ResultRow &row : rows)
        if (rowMatchesFeaturedSet(row, featured))
            matching << row;
    return !showAll && !matching.isEmpty() ? matching : rows;
}

// Compares counts instead of looking at the flag alone: if the fallback already shows everything,
// or every row matches, there is nothing to expand to.
bool canExpandToAllVariables(const ResultRows &rows, const QStringList &featured, bool showAll) {
    return !showAll && variablesDisplayRows(rows, featured, showAll).size() < rows.size();
}

// Expects a normalized name, since quotes already around it would be doubled as part of the name.
// vRate is written bare, while my rate becomes "my rate" in double quotes.
QString resetVariableSqlForName(const QString &name) {
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (bare.match(name).hasMatch())
        return QStringLiteral("RESET VARIABLE ") + name;
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("RESET VARIABLE \"") + quoted + QLatin1Char('"');
}

VariableResetOutcome resetAllSessionVariables(DuckDbManager &manager, const QString &projectPath) {
    VariableResetOutcome outcome;
    QSet<QString> done;
    for (const ResultRow &row : loadSessionVariableRows(manager, projectPath)) {
        const std::optional<QString> raw = variableNameFromRow(row);
        if (!raw || raw->trimmed().isEmpty())
            continue;
        const QString name = normalizeVariableName(*raw);
        if (name.isEmpty() || done.contains(name.toLower()))
            continue;
        // Marked before the attempt, so a variable whose reset fails is not tried again under
        // another spelling.
        done.insert(name.toLower());
        // The catch sits inside the loop so that one failure costs only its own variable.
        try {
            manager.execute(resetVariableSqlForName(name));
            outcome.reset << name;
        } catch (const std::exception &error) {
            outcome.failures << name + QStringLiteral(": ") + errorText(error);
        }
    }
    return outcome;
}

QString resetFailuresNotice(const QStringList &failures) {
    if (failures.isEmpty())
        return {};
    QString text =
        QStringLiteral("Some variables could not be reset: ") + failures.mid(0, 3).join(QStringLiteral("; "));
    if (failures.size() > 3)
        text += QStringLiteral(" (+%1 more)").arg(failures.size() - 3);
    return text;
}

// Rows are filtered again here, because the caller may pass rows that did not come through
// rowsExcludingFlowQualified. A missing type or value becomes empty text.
QList<VariablePickRow> variablePickRows(const ResultRows &rows) {
    QList<VariablePickRow> picks;
    QSet<QString> seen;
    for (const ResultRow &row : rows) {
        const std::optional<QString> raw = variableNameFromRow(row);
        if (!raw || raw->trimmed().isEmpty())
            continue;
        const QString name = normalizeVariableName(*raw);
        if (name.isEmpty() || isTaskQualifiedFlowVariableName(name.trimmed()) || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        picks << VariablePickRow{name, variableTypeFromRow(row).value_or(QString()),
                                 variableValuePreviewFromRow(row).value_or(QString())};
    }
    std::stable_sort(picks.begin(), picks.end(), [](const VariablePickRow &a, const VariablePickRow &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return picks;
}

// The search is one piece of text, not separate words, and a row stays if its name, type or value
// contains it in any case. A blank search keeps every row.
QList<VariablePickRow> filterVariablePickRows(const QList<VariablePickRow> &rows, const QString &search) {
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return rows;
    QList<VariablePickRow> kept;
    for (const VariablePickRow &row : rows)
        if (row.name.toLower().contains(query) || row.type.toLower().contains(query) ||
            row.value.toLower().contains(query))
            kept << row;
    return kept;
}

QString variablePickRowDetail(const VariablePickRow &row) {
    QStringList parts;
    if (!row.type.isEmpty())
        parts << row.type;
    if (!row.value.isEmpty())
        parts << (row.value.size() > 72 ? row.value.left(72) + QStringLiteral("…") : row.value);
    return parts.join(QStringLiteral(" · "));
}

} // namespace kto
