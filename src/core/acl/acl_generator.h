#pragma once

// Turns a flow of the ACL mode into one ACLScript text: the header, one step per task in run order
// (each ending with the status echo the run monitor reads), and the tail.

#include "acl/acl_generators/acl_step_text.h"
#include "model/settings/app_settings.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace kto {

struct AclScriptRequest {
    QList<generator::RaruzazizTask> tasks;
    QString projectName; // without extension
    AppSettings settings;
    std::optional<QString> customHeader; // only when the custom header is switched on
    std::optional<QString> flowName;
    QString aclProjectPath;
    std::optional<QHash<QString, QString>> printReportCodeByTaskId;
    QDateTime generatedAt = QDateTime::currentDateTime();
};

// A generated script and the tasks whose steps report to the status log; a task whose step writes no
// status line (a type the ACL mode skips, a step cut short by its configuration) is never reported.
struct AclScript {
    QString text;
    QSet<QString> reportingTaskIds;
};

class AclGenerator {
public:
    static AclScript generateAclScript(const AclScriptRequest &request);
    // Throws std::runtime_error when a task connects to an unknown id, when a task name or the project
    // path holds a line break, or when a step's status echo has no folder to write to.
    static QString generateAclCode(const AclScriptRequest &request);

    static QList<generator::RaruzazizTask> _sortTasksTopologically(const QList<generator::RaruzazizTask> &tasks);
    // Each task id to the last task in list order that feeds it.
    static QHash<QString, const generator::RaruzazizTask *>
    _createDependencyMap(const QList<generator::RaruzazizTask> &tasks);
    static AclTaskGenerator generatorFor(TaskType type);
    static QString _generateTaskCode(const AclTaskContext &context);
};

// The header box (or the custom header), then the lines that close tables, silence overwrite prompts and
// place new tables in the project's folder.
QString generateAclScriptHeader(const QString &projectName, const std::optional<QString> &customHeader = std::nullopt,
                                const std::optional<QString> &flowName = std::nullopt,
                                const QDateTime &generatedAt = QDateTime::currentDateTime());

} // namespace kto
