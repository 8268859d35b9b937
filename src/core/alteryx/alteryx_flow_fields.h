#pragma once

#include "model/task/acl_field.h"
#include "text/json.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <optional>

namespace kto {

// What the converted flow tells of its tasks' fields, read from the tasks and connections placed so far:
// the fields a task gives and those its input has, as far as the steps between keep them known. Tasks and
// sources are looked up by id from an index that follows the lists as they grow; a connection changed or
// moved in place must be told with connectionsChanged.
class AlteryxFlowFields {
public:
    AlteryxFlowFields(Json &tasks, const Json &connections) : tasks_(tasks), connections_(connections) {}

    void connectionsChanged() { indexedConnections_ = kNotIndexed; }
    // Every connection from `from` was made to leave from `to` instead, in place.
    void sourceRedirected(const QString &from, const QString &to);

    Json *taskJson(const QString &id);
    QStringList sourcesOf(const QString &taskId) const;
    // The names of the fields a task's table holds, as the workflow gives them (a Unique's status column is
    // the task's own): where the task lists them, or passes on, narrows or adds to its one input's; none when
    // a step between changes them in a way not known here.
    std::optional<QStringList> knownOutputFields(const QString &taskId, QSet<QString> &visited);
    // The fields the task's input has, as the nearest task upstream lists them, through the steps that keep
    // their input's fields as they are; none when a step between changes them or the input is not one task's.
    std::optional<QList<AclField>> knownInputFields(const QString &taskId, QSet<QString> &visited);
    // The fields a task gives, typed, where they are known.
    std::optional<QList<AclField>> knownFieldsOf(const QString &taskId, QSet<QString> &visited);
    // Keys of a number on one side and a text on the other, which the engine would compare by casting the
    // text, of the join of the two tasks' rows: the tool does not join them so. Empty when the keys are of
    // one type or a type is not known.
    QString joinKeyTypeMismatch(const QString &leftTask, const QString &rightTask, const QStringList &leftKeys,
                                const QStringList &rightKeys);
    // The category of the field in the nearest task upstream that lists it; empty when none does.
    QString upstreamCategory(const QString &taskId, const QString &field, QSet<QString> &visited);
    // For each task, the stand-ins (Comment stubs) upstream of it, nearest first (of two as near, the one
    // placed first); tasks with none are left out. Worked out for every task at once: a search upstream
    // from each task in turn would cost the square of the tasks.
    QHash<QString, QStringList> standInsUpstreamOfEveryTask() const;

private:
    static constexpr size_t kNotIndexed = static_cast<size_t>(-1);
    void indexConnections() const;
    static bool keepsInputFields(const QString &type);
    std::optional<QList<AclField>> fieldsAfterCleanse(const QString &taskId, const Json &task, QSet<QString> &visited);
    std::optional<QList<AclField>> fieldsAfterDefinition(const QString &taskId, const Json &task,
                                                         QSet<QString> &visited);

    Json &tasks_;
    const Json &connections_;
    QHash<QString, size_t> taskAt_;
    size_t indexedTasks_ = 0;
    mutable QHash<QString, QStringList> sources_;
    mutable QHash<QString, QStringList> targets_;
    mutable size_t indexedConnections_ = kNotIndexed;
};

} // namespace kto
