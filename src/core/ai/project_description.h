#pragma once

// The tagged description of the open project that goes behind the user's message of every chat request:
// the highlighted SQL, the tables with their schemas, the scripts, the flows, the flow on the canvas and,
// for flow requests, the rules for flow answers. Built anew for every send on the caller's thread (a
// worker's, since it reads the project database). Never carries a setting other than the rules, nor the
// value of a secret: every piece passes through the redactor before any is cut to the request's limit.

#include "ai/chat_conversation.h"
#include "ai/description_parts.h"
#include "ai/sql_ai_suggestion_review.h"
#include "model/settings/app_mode.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kto {

class DuckDbManager;

struct ProjectDescriptionSources {
    AppMode appMode = AppMode::NotSelected;
    QStringList availableTables;  // the Quindle project's tables as the sidebar lists them
    QStringList availableScripts; // the Quindle project's script names as the sidebar lists them
    QList<RaruzazizTask> canvasTasks;
    QList<TaskConnection> canvasConnections;
    std::optional<QString> aclProjectPath;
    std::optional<QString> quindleProjectPath;
    std::optional<QString> workflowName;
    std::optional<QString> aclProjectName;
    std::optional<QString> ktoRules; // the setting; none or empty takes the shipped default
    std::optional<SqlAiSelectionContext> sqlSelectionContext;
};

// The whole description: its blocks joined by empty lines. Failures show inside the text, never raised.
QString buildProjectDescription(AIResponseType type, const ProjectDescriptionSources &sources, DuckDbManager &manager);
// The same cut to at most `maxTokens` by whole items, with what was left out.
FittedDescription buildProjectDescription(AIResponseType type, const ProjectDescriptionSources &sources,
                                          DuckDbManager &manager, int maxTokens);

// The blocks, each ending with a line break.
QString sqlSelectionContextBaggage(const SqlAiSelectionContext &context);
// "Name (3)" or "Name (3-5)".
QString sqlSelectionContextLabel(const SqlAiSelectionContext &context);
QString generateKtoBaggage(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                           const std::optional<QString> &workflowName, const std::optional<QString> &aclProjectName);
DescriptionParts generateAclBaggage(const QString &projectPath);
// The scripts (batch sections) of an ACL project in file order: (name, content).
QList<std::pair<QString, QString>> extractScriptsFromAclProject(const QString &projectPath);
DescriptionParts generateQuindleTablesAndScripts(const ProjectDescriptionSources &sources, bool includeScriptBodies,
                                                 DuckDbManager &manager);
DescriptionParts generateQuindleFlowsBaggage(const ProjectDescriptionSources &sources, DuckDbManager &manager);
QString generateKtoRulesBaggage(const std::optional<QString> &ktoRules);

// The default rules for flow answers, read once from "assets/kto_rules.txt" beside the program.
class DefaultKtoRules {
public:
    // Throws std::runtime_error when the file cannot be read; a failed load is tried again next time.
    static QString load();
    // Where the assets folder lies; the program's folder unless set (tests).
    static void setAssetRoot(const QString &folder);
    static void clearCache();
    static QString assetPath();
};

} // namespace kto
