#pragma once

#include "model/settings/app_mode.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

// What Save As needs of the page's view; the app shows the real dialog and notice.
class SaveAsView {
public:
    virtual ~SaveAsView() = default;
    // The "Save Workflow As" dialog, its name field holding currentName: the text when closed with
    // "Save", nothing when cancelled or dismissed.
    virtual std::optional<QString> askWorkflowName(const QString &currentName) = 0;
    // A red notice shown for the given number of seconds.
    virtual void showErrorNotice(const QString &message, int seconds) = 0;
};

struct SaveAsCallbacks {
    std::function<bool()> aclModeSave;       // saves into the ACL project; true when saved
    std::function<bool()> quindleModeSaveAs; // stores the flow as a new project flow; true when saved
    std::function<void(const QString &)> setFlowName;
    std::function<void(const std::optional<QString> &)> setWorkflowFilePath; // nothing clears it
    std::function<void(const std::function<void()> &)> runStateUpdate;
};

class WorkflowSaveAsHandler {
public:
    // The builder page's Save As command; true when the flow was saved. In the ACL mode a failed save
    // puts the old flow name back (the cleared file path stays cleared).
    static bool saveWorkflowAs(const std::optional<QString> &aclProjectPath, AppMode mode, SaveAsView &view,
                               const std::optional<QString> &currentFlowName, const SaveAsCallbacks &callbacks);
};

} // namespace kto
