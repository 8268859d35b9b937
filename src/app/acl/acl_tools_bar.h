#pragma once

#include <QWidget>
#include <memory>

class QPushButton;

namespace kto {

class AclPageDialogs;
class BuilderController;

// The ACL mode's commands on the builder page: Generate ACL Code, the project's logs, the ACL settings,
// Launch ACL and the status-log watch. It answers the controller's ACL questions with real dialogs.
class AclToolsBar : public QWidget {
    Q_OBJECT
public:
    AclToolsBar(BuilderController &controller, QWidget *page);
    ~AclToolsBar() override;

    // The project log in a window of its own over the page.
    void openLog(const QString &logName);
    void openSettings();
    // "ACL Settings": the page over `page`; a save becomes the controller's settings.
    static void openAclSettings(QWidget *page, BuilderController &controller);

private:
    void refresh();

    BuilderController &controller_;
    QWidget *page_;
    std::unique_ptr<AclPageDialogs> dialogs_;
    QPushButton *generate_, *logs_, *settings_, *launch_, *monitor_;
};

} // namespace kto
