#include "sqlgen/sql_utils.h"

#include "importers/import_data_table_name.h"
#include "text/sql_text.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

using GenTask = generator::RaruzazizTask;

QString failingStatementSql(const QString &message) {
    // The interpreter resolves "{{...}}" in statement text; each brace of the message ends a piece of the
    // literal, so no two braces meet and the message reaches the error as written.
    QString literal = duckDbSqlStringLiteral(sqlCommentText(message));
    literal.replace(QStringLiteral("{"), QStringLiteral("{' || '"));
    return QStringLiteral("SELECT error(") + literal + QStringLiteral(");\n");
}

QString failingStepSql(const QString &message) {
    // A comment is logged with its placeholders resolved; one that only names the form ("a {{variable}}")
    // would fail to resolve and add a warning to the run's own error. The failing statement says it all.
    const QString comment =
        TaskVariablePlaceholderResolver::containsPlaceholders(message) ? QString() : sqlCommentLine(message);
    return comment + failingStatementSql(message);
}

bool passesThroughUpstreamTableContext(TaskType type) {
    switch (type) {
    case TaskType::defineField:
    case TaskType::setVariable:
    case TaskType::comments:
    case TaskType::count:
    case TaskType::total:
    case TaskType::statistics: return true;
    default: return false;
    }
}

bool defineFieldCopiesSourceTable(const GenTask &task, const QList<GenTask> &allTasks) {
    if (task.type != TaskType::defineField)
        return false;
    QSet<QString> visited{task.id};
    const GenTask *step = immediatePredecessorTask(task, allTasks);
    while (step && step->type != TaskType::defineField && passesThroughUpstreamTableContext(step->type) &&
           !visited.contains(step->id)) {
        visited.insert(step->id);
        step = immediatePredecessorTask(*step, allTasks);
    }
    return step && step->type == TaskType::openTable;
}

namespace {

bool passesThroughTable(const GenTask &task, const QList<GenTask> &allTasks) {
    return passesThroughUpstreamTableContext(task.type) && !defineFieldCopiesSourceTable(task, allTasks);
}

QString ownTable(const GenTask &task) {
    if (task.type == TaskType::openTable && !task.inputData.isEmpty())
        return task.inputData;
    if (task.type == TaskType::importData)
        return getImportDataOutputTableName(task);
    if (task.type != TaskType::macro && !task.outputTableName.isEmpty())
        return task.outputTableName;
    return task.name;
}

} // namespace

QString getTableNameForTask(const GenTask &task, const GenTask *upstream, const QList<GenTask> *allTasks) {
    if (!upstream)
        return ownTable(task);
    // Walk over pass-through tasks; a visited set keeps a cycle of them from looping forever.
    QSet<QString> visited;
    while (allTasks && passesThroughTable(*upstream, *allTasks) && !visited.contains(upstream->id)) {
        visited.insert(upstream->id);
        const GenTask *before = immediatePredecessorTask(*upstream, *allTasks);
        if (!before)
            break;
        upstream = before;
    }
    if (upstream->type == TaskType::macro)
        return upstream->name;
    return ownTable(*upstream);
}

namespace {

thread_local GeneratorTaskIndexScope *innermostGeneratorScope = nullptr;

} // namespace

GeneratorTaskIndexScope::GeneratorTaskIndexScope(const QList<GenTask> &tasks) {
    if (of(tasks))
        return;
    list_ = &tasks;
    data_ = tasks.constData();
    size_ = tasks.size();
    byId_.reserve(size_);
    for (const GenTask &task : tasks) {
        if (!byId_.contains(task.id))
            byId_.insert(task.id, &task);
        for (const generator::TaskConnection &connection : task.connections) {
            if (!firstFeeders_.contains(connection.targetId))
                firstFeeders_.insert(connection.targetId, &task);
            lastFeeders_.insert(connection.targetId, &task);
        }
    }
    outer_ = innermostGeneratorScope;
    innermostGeneratorScope = this;
    active_ = true;
}

GeneratorTaskIndexScope::~GeneratorTaskIndexScope() {
    if (active_)
        innermostGeneratorScope = outer_;
}

const GeneratorTaskIndexScope *GeneratorTaskIndexScope::of(const QList<GenTask> &tasks) {
    for (const GeneratorTaskIndexScope *scope = innermostGeneratorScope; scope; scope = scope->outer_)
        if (scope->data_ == tasks.constData() && scope->size_ == tasks.size())
            return scope;
    return nullptr;
}

const GenTask *GeneratorTaskIndexScope::task(const QString &id) const { return byId_.value(id, nullptr); }

const GenTask *GeneratorTaskIndexScope::firstFeeder(const QString &targetId) const {
    return firstFeeders_.value(targetId, nullptr);
}

const GenTask *findGeneratorTaskById(const QList<GenTask> &allTasks, const QString &id) {
    if (const GeneratorTaskIndexScope *scope = GeneratorTaskIndexScope::of(allTasks))
        return scope->task(id);
    for (const GenTask &task : allTasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

const GenTask *immediatePredecessorTask(const GenTask &task, const QList<GenTask> &allTasks) {
    if (const GeneratorTaskIndexScope *scope = GeneratorTaskIndexScope::of(allTasks))
        return scope->firstFeeder(task.id);
    for (const GenTask &candidate : allTasks)
        for (const generator::TaskConnection &connection : candidate.connections)
            if (connection.targetId == task.id)
                return &candidate;
    return nullptr;
}

QHash<QString, const GenTask *> lastFeederByTargetId(const QList<GenTask> &allTasks) {
    if (const GeneratorTaskIndexScope *scope = GeneratorTaskIndexScope::of(allTasks))
        return scope->lastFeeders();
    QHash<QString, const GenTask *> feeders;
    for (const GenTask &task : allTasks)
        for (const generator::TaskConnection &connection : task.connections)
            feeders.insert(connection.targetId, &task);
    return feeders;
}

QString findOriginalTableBeforeInPlaceModifiers(const GenTask &task, const GenTask *upstream,
                                                const QList<GenTask> &allTasks) {
    return ownTable(taskOwningInPlaceTable(task, upstream, allTasks));
}

const GenTask &taskOwningInPlaceTable(const GenTask &task, const GenTask *upstream, const QList<GenTask> &allTasks) {
    if (!upstream)
        return task;
    const GeneratorTaskIndexScope *scope = GeneratorTaskIndexScope::of(allTasks);
    const QHash<QString, const GenTask *> feeders =
        scope ? QHash<QString, const GenTask *>() : lastFeederByTargetId(allTasks);
    const QHash<QString, const GenTask *> &lastFeeders = scope ? scope->lastFeeders() : feeders;
    QSet<QString> visited;
    for (const GenTask *step = upstream; step && !visited.contains(step->id); step = lastFeeders.value(step->id)) {
        if (!passesThroughTable(*step, allTasks))
            return *step;
        visited.insert(step->id);
    }
    return *upstream;
}

namespace {

QString copyTarget(const QString &stem, bool includeDateTime, const QString &extension) {
    if (!includeDateTime)
        return duckDbSingleQuotedPath(stem + extension);
    return QStringLiteral("(") + duckDbSingleQuotedPath(stem) +
           QStringLiteral(" || ' on ' || strftime(now(), '%Y-%m-%d') || ' at ' || strftime(now(), '%H-%M-%S') || '") +
           extension + QStringLiteral("')");
}

} // namespace

QString duckDbCopyToCsvTarget(const QString &pathWithoutExtension, bool includeDateTime) {
    return copyTarget(pathWithoutExtension, includeDateTime, QStringLiteral(".csv"));
}

QString duckDbCopyToParquetTarget(const QString &pathWithoutExtension, bool includeDateTime) {
    return copyTarget(pathWithoutExtension, includeDateTime, QStringLiteral(".parquet"));
}

} // namespace kto
