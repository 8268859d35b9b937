#pragma once

#include <QWidget>

class QPushButton;

namespace kto {

class BuilderController;

// The ACL mode's commands on the builder page: Generate ACL Code, the project's logs, the ACL settings,
// Launch ACL and the status-log watch. A view over the page's controller that registers nothing with it,
// so its teardown never calls the controller, which the page destroys first; the page also owns the
// dialogs that answer the controller's ACL questions.
class AclToolsBar : public QWidget {
    Q_OBJECT
public:
    AclToolsBar(BuilderController &controller, QWidget *page);

    // The project log in a window of its own over the page.
    void openLog(const QString &logName);
    void openSettings();
    // "ACL Settings": the page over `page`; a save becomes the controller's settings.
    static void openAclSettings(QWidget *page, BuilderController &controller);

private:
    void refresh();

    BuilderController &controller_;
    QWidget *page_;
    QPushButton *generate_, *logs_, *settings_, *launch_, *monitor_;
};

} // namespace kto
