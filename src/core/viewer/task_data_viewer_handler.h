#pragma once

#include "model/settings/app_mode.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;
class RaruzazizTask;

// Where the viewers find a task's data.
class TaskDataViewerHandler {
public:
    using DetectOutputTableName = std::function<std::optional<QString>(const RaruzazizTask &task)>;

    // The table holding the task's output by mode and task type; none for a type without a table. In the
    // ACL mode the page's own detection, when given, goes first.
    static std::optional<QString> resolveOutputTableName(AppMode mode, const RaruzazizTask &task,
                                                         const DetectOutputTableName &onDetectOutputTableName = {});

    // What View Data of a task does: the table to show, or the notice that says why there is none.
    struct ViewDataDecision {
        std::optional<QString> table;
        QString notice; // orange; empty when a table was found
    };
    // In the ACL mode the table comes by the task's type, most through the page's detection.
    static ViewDataDecision decideTaskDataView(AppMode mode, const RaruzazizTask &task, bool projectOpen,
                                               const DetectOutputTableName &detectOutputTableName = {});
    // A step's table that another flow made last (two flows whose steps share a working table name): the
    // notice that says so, since its rows are not this task's; none when the table is the flow's own, was
    // made before the flow was first saved, or is a table the task only reads.
    static std::optional<QString> otherFlowsTableNotice(DuckDbManager &manager, const RaruzazizTask &task,
                                                        const QString &table, const std::optional<QString> &flowId);
    // The notice of View Data of a table without a project, or empty when it can be shown.
    static QString tableDataViewNotice(AppMode mode, bool projectOpen);
};

} // namespace kto
