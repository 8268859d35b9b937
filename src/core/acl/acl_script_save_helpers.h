#pragma once

// Save, Save As and Delete of an ACL project's scripts for the builder page, with their questions and
// notices. The project file is read and written only through AclProjectParser.

#include "model/settings/ui_view_mode.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

class ProjectObjectUi;

class AclScriptSaveHelpers {
public:
    // Writes the script's active (working copy) body into the project file; true when stored.
    static bool saveScript(ProjectObjectUi &ui, const std::optional<QString> &scriptName,
                           const std::optional<QString> &projectPath, const std::function<void()> &reload);
    // Asks for a name and stores the body under it. `editorBody` is the open editor's unsaved text, which
    // the copy takes instead of the stored body (the editor of the old name closes on the new one).
    static bool saveScriptAs(ProjectObjectUi &ui, const std::optional<QString> &scriptName,
                             const std::optional<QString> &projectPath,
                             const std::function<void(const QString &)> &onNewName, const std::function<void()> &reload,
                             const std::optional<QString> &editorBody = std::nullopt);
    // After the question, removes the script; the script view closes when it showed that script.
    static void deleteAclScript(ProjectObjectUi &ui, const QString &scriptName,
                                const std::optional<QString> &projectPath,
                                const std::optional<QString> &currentScriptName, UiViewMode currentView,
                                const std::function<void()> &closeScriptView, const std::function<void()> &reload);
};

} // namespace kto
