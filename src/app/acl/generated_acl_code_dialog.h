#pragma once

#include "acl/acl_run_dialogs.h"

#include <QDialog>

namespace kto {

// "Generated ACL Code": the script, selectable, in a monospaced box, with "Close", "Save As ACL Script"
// and "Run in ACL". 80 percent of the window in both directions.
class GeneratedAclCodeDialog : public QDialog {
    Q_OBJECT
public:
    GeneratedAclCodeDialog(const QString &code, QWidget *parent = nullptr);
    AclCodeDialogChoice choice() const { return choice_; }
    static AclCodeDialogChoice show(QWidget *parent, const QString &code);

private:
    AclCodeDialogChoice choice_ = AclCodeDialogChoice::close;
};

// The ACL mode's questions as real dialogs over `parent`.
class AclPageDialogs : public AclRunDialogs {
public:
    AclPageDialogs(QWidget *parent, std::function<void()> openSettings);
    bool askGoToSettings(const QString &title, const QString &text) override;
    bool askContinueWhileAclRunning(const QString &process) override;
    AclCodeDialogChoice showGeneratedCode(const QString &code) override;
    std::optional<QString> askScriptName() override;
    bool askOverwriteScript(const QString &name) override;
    void openAclSettings() override;
    AclRunningCloseChoice askCloseWhileAclRuns(bool exiting, const QString &flowName,
                                               const std::function<bool()> &ended) override;
    bool waitForAclRunEnd(const std::function<bool()> &ended) override;

private:
    QWidget *parent_;
    std::function<void()> openSettings_;
};

} // namespace kto
