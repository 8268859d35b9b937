#pragma once

// The questions and dialogs of the ACL mode's generation and runs. The builder page implements them with
// real dialogs; tests answer them.

#include <QString>
#include <optional>

namespace kto {

enum class AclCodeDialogChoice { close, saveAsScript, runInAcl };

class AclRunDialogs {
public:
    virtual ~AclRunDialogs() = default;
    // A dialog with "OK" and "Go to App Settings" (such as "ACL Settings Error"): true for the latter.
    virtual bool askGoToSettings(const QString &title, const QString &text) = 0;
    // "ACL Already Running": true for "Continue".
    virtual bool askContinueWhileAclRunning() = 0;
    // "Generated ACL Code" with "Close", "Save As ACL Script" and "Run in ACL".
    virtual AclCodeDialogChoice showGeneratedCode(const QString &code) = 0;
    // "Save As Script": the trimmed non-empty name, or none when cancelled.
    virtual std::optional<QString> askScriptName() = 0;
    // "Script Already Exists": true for "Overwrite".
    virtual bool askOverwriteScript(const QString &name) = 0;
    // The ACL settings page.
    virtual void openAclSettings() = 0;
};

} // namespace kto
