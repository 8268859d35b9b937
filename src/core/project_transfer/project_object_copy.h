#pragma once

#include "project/result_row.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace kto {

class AttachedProject;
class DuckDbManager;

// The SQL scripts and flows of an attached project copied into the open one: every copy gets a new id
// (prefix, the time in milliseconds, "_", a running number) and the name `nameFor` gives it.
struct ProjectObjectCopy {
    enum class Kind { script, flow };
    Kind kind = Kind::script;
    QString idPrefix;                                // "imp_script_", "exp_flow_", ...
    std::function<QString(const QString &)> nameFor; // the name the copy gets
    std::function<void(const QString &)> onCopied;   // called with that name after the insert
    int firstNumber = 0;                             // the running number of the first copy
    bool stopOnFailure = false;                      // else a failed insert is noted and passed over
    QStringList *problems = nullptr;
    QHash<QString, QString> *newIds = nullptr; // filled with each copy's new id by the id it had

    // The rows of the attached project's table by name (missing or empty names left out, the last row of
    // a name wins); the read's failure is raised.
    static QHash<QString, ResultRow> rowsByName(DuckDbManager &manager, const AttachedProject &source, Kind kind);

    // Copies each selected name the index holds, in order; returns how many were copied.
    int copy(DuckDbManager &manager, const QHash<QString, ResultRow> &rows, const QStringList &selected) const;
};

} // namespace kto
