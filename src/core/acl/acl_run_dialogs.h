#pragma once

// The questions and dialogs of the ACL mode's generation and runs. The builder page implements them with
// real dialogs; tests answer them.

#include <QString>
#include <functional>
#include <optional>

namespace kto {

enum class AclCodeDialogChoice { close, saveAsScript, runInAcl };
enum class AclRunningCloseChoice { cancel, wait, leaveRunning };

class AclRunDialogs {
public:
    virtual ~AclRunDialogs() = default;
    // A dialog with "OK" and "Go to App Settings" (such as "ACL Settings Error"): true for the latter.
    virtual bool askGoToSettings(const QString &title, const QString &text) = 0;
    // "ACL Already Running", naming the process (such as "ACLWin.exe (pid 4242, user auditor)"): true
    // for "Continue".
    virtual bool askContinueWhileAclRunning(const QString &process) = 0;
    // "Generated ACL Code" with "Close", "Save As ACL Script" and "Run in ACL".
    virtual AclCodeDialogChoice showGeneratedCode(const QString &code) = 0;
    // "Save As Script": the trimmed non-empty name, or none when cancelled.
    virtual std::optional<QString> askScriptName() = 0;
    // "Script Already Exists": true for "Overwrite".
    virtual bool askOverwriteScript(const QString &name) = 0;
    // The ACL settings page.
    virtual void openAclSettings() = 0;
    // "ACL Is Still Running" when the project is closed or the application exits during a run of
    // `flowName`: "Cancel", "Leave ACL Running" or "Wait for ACL". Should the run end (`ended` holds)
    // while it is asked, the question says so and offers the close itself. Without a page nothing is
    // closed.
    virtual AclRunningCloseChoice askCloseWhileAclRuns(bool exiting, const QString &flowName,
                                                       const std::function<bool()> &ended) {
        (void)exiting;
        (void)flowName;
        (void)ended;
        return AclRunningCloseChoice::cancel;
    }
    // Waits, events delivered so the tiles follow the run, until `ended` holds; false when the user gave
    // up waiting.
    virtual bool waitForAclRunEnd(const std::function<bool()> &ended) {
        (void)ended;
        return false;
    }
};

} // namespace kto
