#pragma once

#include "model/settings/app_mode.h"
#include "project/objects/project_object_ui.h"

#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// The page's switch to the script editor, with the new script's script_id and name.
using OpenScriptEditor = std::function<void(const QString &scriptId, const QString &name)>;

class NewSqlScriptDialog {
public:
    static void createNewSqlScript(DuckDbManager &manager, AppMode mode, ProjectObjectUi &ui,
                                   const std::function<void()> &reloadMetadata, const OpenScriptEditor &openEditor,
                                   const std::optional<QString> &projectPath);
};

struct ScriptFromCodeOptions {
    bool openScriptAfterCreate = true;
    bool promptForScriptName = false;
    // The code is a model's answer that no check has passed: the first run shows what it changes first.
    bool reviewBeforeFirstRun = false;
};

class SqlScriptCreator {
public:
    static void createFromCode(DuckDbManager &manager, AppMode mode, ProjectObjectUi &ui,
                               const std::function<void()> &reloadMetadata, const OpenScriptEditor &openEditor,
                               const QString &code, const std::optional<QString> &projectPath,
                               ScriptFromCodeOptions options = {});
    // "AI Generated SQL " and the local time as yyyy-MM-dd HH-mm-ss.
    static QString defaultSuggestedName();
};

class KtoSqlScriptDuplicator {
public:
    static void duplicateScript(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                                const std::function<void()> &reloadMetadata, const ResultRow &scriptEntry);
    // File > Save Script As of the open script: asks a new name and stores `body` (the editor's text) under it,
    // a copy of a model's script staying the model's; the new script's entry (script_id, name), none when the user
    // cancelled or the name is taken.
    static std::optional<ResultRow> saveScriptAs(DuckDbManager &manager, ProjectObjectUi &ui,
                                                 const std::optional<QString> &projectPath,
                                                 const std::function<void()> &reloadMetadata,
                                                 const ResultRow &scriptEntry, const QString &body);
};

// The sidebar's operations on a script entry (script_id, name).
class SqlScriptActions {
public:
    static void renameScript(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                             const std::function<void()> &reloadMetadata, const ResultRow &scriptEntry);
    // scriptDeleted is always called after the delete; the page decides whether its editor showed it.
    static void deleteScript(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                             const std::function<void()> &scriptDeleted, const std::function<void()> &reloadMetadata,
                             const ResultRow &scriptEntry);
    static void showScriptProperties(DuckDbManager &manager, ProjectObjectUi &ui,
                                     const std::optional<QString> &projectPath, const ResultRow &scriptEntry);
};

} // namespace kto
