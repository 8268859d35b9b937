/*
 * Builds field lists and small workflows for the propagation tests. Tasks are added first and then
 * connected by id, because connecting looks both of them up.
 */
#pragma once

#include "../model/qt_print.h"
#include "../model/task_fixtures.h"

#include <QStringList>

namespace kto::test {

inline QStringList names(const FieldList &fields) {
    QStringList list;
    for (const AclField &f : fields)
        list.append(f.name());
    return list;
}

inline FieldList fieldsNamed(std::initializer_list<const char *> list, const char *type = "Character") {
    FieldList fields;
    for (const char *n : list)
        fields.append(field(QString::fromLatin1(n), QString::fromLatin1(type)));
    return fields;
}

// A small workflow: tasks and connections kept in step with the tasks' connection lists.
struct Flow {
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections;

    // The returned reference lasts only until the next add, since appending may move the list's
    // elements.
    RaruzazizTask &add(const QString &id, const QString &type, const QString &inputData = {}) {
        tasks.append(makeTask(id, type, {}, inputData));
        return tasks.last();
    }
    // Records the link three times, in the connection list and in both tasks, so code reading
    // either side sees the same graph.
    void connect(const QString &from, const QString &to) {
        connections.append({from, to});
        task(from).outputConnections.append(to);
        task(to).inputConnections.append(from);
    }
    RaruzazizTask &task(const QString &id) {
        for (RaruzazizTask &t : tasks)
            if (t.id == id)
                return t;
        // An unknown id throws, so a mistyped id ends the test instead of yielding a stray task.
        throw std::logic_error("no task");
    }
};

} // namespace kto::test
