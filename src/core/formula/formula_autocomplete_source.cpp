/*
 * Gathers formula suggestions from function help, input fields, propagated variables and a
 * project's DuckDB session. loadSessionVariables stores a session read, and buildAllSuggestions
 * combines it with the rest; before a load the list simply lacks what the session would add.
 * filterSuggestions and groupSuggestions then work on the finished list and touch no stored state.
 * The picker model shares readSessionVariablesOrThrow, so changes to its keys or order show up
 * there as well.
 */
#include "formula/formula_autocomplete_source.h"

#include "variables/duckdb_variables.h"
#include "help/formula_placeholder_catalog.h"
#include "help/duckdb_formula_help.h"
#include "project/duckdb_manager.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

// These headings are also keys: buildAllSuggestions stores them in each suggestion and
// groupSuggestions compares against them.
const QString kFunctions = QStringLiteral("Functions");
const QString kFields = QStringLiteral("Fields");
const QString kTaskVariables = QStringLiteral("Task variables");
const QString kGlobalVariables = QStringLiteral("Global variables");

QString braced(const QString &name) { return QStringLiteral("{{") + name + QStringLiteral("}}"); }

// These two names are kept out of the global list, whatever their case.
bool isLoopVariableName(const QString &name) {
    return name.compare(QLatin1String("vGroupField"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("vGroupLoopOrd"), Qt::CaseInsensitive) == 0;
}

void sortForDisplay(QList<FormulaSessionVariableRow> &rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FormulaSessionVariableRow &a, const FormulaSessionVariableRow &b) {
                         return compareFlowVariableDisplayKeys(a.name, b.name) < 0;
                     });
}

} // namespace

QString formulaFieldTypeDetail(const AclField &field) {
    // A field with 0 decimals still gets the suffix, as only the presence of a number is tested.
    if (field.decimals())
        return field.type() + QStringLiteral(", ") + QString::number(*field.decimals()) + QStringLiteral(" decimals");
    return field.type();
}

FormulaAutocompleteSource::FormulaAutocompleteSource(QList<AclField> fields, QList<TaskScalarVariable> variables,
                                                     std::optional<QString> projectPath)
    : fields_(std::move(fields)), variables_(std::move(variables)), projectPath_(std::move(projectPath)) {}

QList<FormulaAutocompleteSuggestion> FormulaAutocompleteSource::buildAllSuggestions() const {
    QList<FormulaAutocompleteSuggestion> all;
    for (const DuckDbFormulaHelpEntry &entry : duckDbFormulaHelpEntries())
        all.push_back({kFunctions, entry.insertTemplate, entry.description,
                       FormulaPlaceholderCatalog::spacedFormula(entry.insertTemplate)});

    // Sorts a copy, since the method is const and fields_ keeps the order it was given.
    QList<AclField> fields = fields_;
    std::stable_sort(fields.begin(), fields.end(),
                     [](const AclField &a, const AclField &b) { return a.name() < b.name(); });
    for (const AclField &field : fields)
        all.push_back({kFields, field.name(), formulaFieldTypeDetail(field), field.name()});

    // Maps lower-case names to the types found in the session, leaving out blank ones. The merge
    // below runs on each call, so the result follows the latest session_ while variables_ stays as
    // given.
    QHash<QString, QString> liveTypes;
    for (const FormulaSessionVariableRow &row : session_.taskQualified)
        if (!row.type.trimmed().isEmpty())
            liveTypes.insert(row.name.trimmed().toLower(), row.type.trimmed());
    for (const TaskScalarVariable &v : mergePropagatedWithLiveFlowVariableNames(variables_, liveTypes))
        all.push_back({kTaskVariables, v.qualifiedName,
                       QStringLiteral("Shows as ") + braced(v.qualifiedName) + QStringLiteral(" · ") + v.dataType,
                       braced(v.qualifiedName)});

    // The type is preferred and the value stands in only when there is no type: x of type INTEGER
    // with value 5 reads "Shows as {{x}} · INTEGER", and without a type "Shows as {{x}} · 5".
    for (const FormulaSessionVariableRow &row : session_.global) {
        QString detail = QStringLiteral("Shows as ") + braced(row.name);
        if (!row.type.isEmpty())
            detail += QStringLiteral(" · ") + row.type;
        else if (!row.value.isEmpty())
            detail += QStringLiteral(" · ") + row.value;
        all.push_back({kGlobalVariables, row.name, detail, braced(row.name)});
    }
    return all;
}

FormulaSessionVariables FormulaAutocompleteSource::readSessionVariables(DuckDbManager &manager,
                                                                        const QString &projectPath) {
    try {
        return readSessionVariablesOrThrow(manager, projectPath);
    } catch (const std::exception &) {
        // Without a readable session the panel still offers functions, fields and propagated variables.
        return {};
    }
}

// Sends each named row to the preview map and then to at most one of the two lists. Names that
// differ only in case share a key and the first row wins: after "Rate", a row "rate" changes
// nothing. Errors from opening or querying reach the caller.
FormulaSessionVariables FormulaAutocompleteSource::readSessionVariablesOrThrow(DuckDbManager &manager,
                                                                               const QString &projectPath) {
    FormulaSessionVariables read;
    // Must come before the query, which is given no project path of its own.
    manager.ensureOpen(projectPath.trimmed()); // the project stays open, as for every other reader
    QSet<QString> seenGlobal, seenTask;
    for (const ResultRow &row : manager.query(QStringLiteral("SELECT * FROM duckdb_variables()"))) {
        const std::optional<QString> raw = variableNameFromRow(row);
        if (!raw || raw->trimmed().isEmpty())
            continue;
        const QString name = normalizeVariableName(*raw);
        const FormulaSessionVariableRow entry{name, variableTypeFromRow(row).value_or(QString()),
                                              variableValuePreviewFromRow(row).value_or(QString())};
        const QString key = name.toLower();
        // Done before the rows are sorted into lists, so loop variables have a preview although
        // neither list contains them.
        if (!read.values.contains(key))
            read.values.insert(key, entry.value);
        if (isTaskQualifiedFlowVariableName(name)) {
            if (!seenTask.contains(key)) {
                seenTask.insert(key);
                read.taskQualified << entry;
            }
            // Keeps a task-qualified name out of the global list, also when it is a duplicate.
            continue;
        }
        if (isLoopVariableName(name) || seenGlobal.contains(key))
            continue;
        seenGlobal.insert(key);
        read.global << entry;
    }
    // The picker relies on this order and does not sort the global rows again.
    sortForDisplay(read.global);
    sortForDisplay(read.taskQualified);
    return read;
}

// Replaces the whole earlier read, so variables gone from the session disappear from the
// suggestions too.
void FormulaAutocompleteSource::finishLoading(FormulaSessionVariables variables) {
    session_ = std::move(variables);
    loading_ = false;
}

void FormulaAutocompleteSource::loadSessionVariables(DuckDbManager &manager) {
    // Guards the dereference of projectPath_ below. Without a project, a session read kept from
    // before is emptied as well.
    if (!hasProject()) {
        finishLoading({});
        return;
    }
    beginLoading();
    // readSessionVariables turns a standard exception into an empty result, so finishLoading still
    // runs and the loading state ends.
    finishLoading(readSessionVariables(manager, *projectPath_));
}

QList<FormulaAutocompleteSuggestion>
FormulaAutocompleteSource::filterSuggestions(const QList<FormulaAutocompleteSuggestion> &list, const QString &query) {
    const QString q = query.trimmed().toLower();
    QList<FormulaAutocompleteSuggestion> kept;
    // A blank query gives no suggestions at all, unlike the picker's view, where it lists
    // everything.
    if (q.isEmpty())
        return kept;
    // The group heading is searched too, so "functions" keeps each function even if its own texts
    // lack the word.
    for (const FormulaAutocompleteSuggestion &s : list)
        if (s.label.toLower().contains(q) || s.detail.toLower().contains(q) || s.insertText.toLower().contains(q) ||
            s.group.toLower().contains(q))
            kept << s;
    return kept;
}

QList<std::pair<QString, QList<FormulaAutocompleteSuggestion>>>
FormulaAutocompleteSource::groupSuggestions(const QList<FormulaAutocompleteSuggestion> &list) {
    QList<std::pair<QString, QList<FormulaAutocompleteSuggestion>>> groups;
    // The order of the groups is fixed here, whatever the order of the list; within a group the
    // list's order is kept. A suggestion whose group is none of these four is left out, so a new
    // heading must be added here too.
    for (const QString &group : {kFunctions, kFields, kTaskVariables, kGlobalVariables}) {
        QList<FormulaAutocompleteSuggestion> members;
        for (const FormulaAutocompleteSuggestion &s : list)
            if (s.group == group)
                members << s;
        if (!members.isEmpty())
            groups.push_back({group, members});
    }
    return groups;
}

} // namespace kto
