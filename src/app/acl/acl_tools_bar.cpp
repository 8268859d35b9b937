/*
 * Builds a row of five buttons and turns clicks into calls on the builder controller or into
 * windows over the page. Generate, launch and the monitoring toggle go straight to the controller,
 * while the log button lists the session's log names in a menu and opens the chosen one. News
 * comes back through two controller signals that both end in refresh(), so the monitoring label
 * and the enabled states are read from the controller each time and not tracked here.
 */
#include "acl/acl_tools_bar.h"

#include "acl/acl_log_viewer.h"
#include "acl/acl_settings_page.h"
#include "builder/builder_controller.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icons.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The icon gets its colour when it is made, so the callback given to ThemeNotifier builds it again
// from the colour current at that time.
QPushButton *barButton(const QString &icon, const QString &text, const QString &name) {
    auto *button = new QPushButton(MaterialIcons::icon(icon, ThemeHelper::getOnPrimaryColor()), text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 56);
    ThemeNotifier::follow(
        button, [button, icon] { button->setIcon(MaterialIcons::icon(icon, ThemeHelper::getOnPrimaryColor())); });
    return button;
}

} // namespace

AclToolsBar::AclToolsBar(BuilderController &controller, QWidget *page)
    : QWidget(page), controller_(controller), page_(page) {
    setObjectName(QStringLiteral("aclToolsBar"));
    // A window too narrow for the five buttons side by side takes them onto a second row, each label whole.
    auto *layout = new FlowLayout(this, 6);
    generate_ =
        barButton(QStringLiteral("code"), QStringLiteral("Generate ACL Code"), QStringLiteral("generateAclCode"));
    logs_ = barButton(QStringLiteral("history"), QStringLiteral("ACL Log"), QStringLiteral("aclLogs"));
    settings_ = barButton(QStringLiteral("settings"), QStringLiteral("ACL Settings..."), QStringLiteral("aclSettings"));
    launch_ = barButton(QStringLiteral("open_in_new"), QStringLiteral("Launch ACL"), QStringLiteral("launchAcl"));
    monitor_ = barButton(QStringLiteral("visibility"), QStringLiteral("Start File Monitoring"),
                         QStringLiteral("aclMonitoring"));
    // Wide enough for either label, so the row does not shift when the watch starts or stops.
    monitor_->setMinimumWidth(monitor_->fontMetrics().horizontalAdvance(QStringLiteral("Start File Monitoring")) + 56);
    // This list sets the order on screen, which differs from the order of creation above:
    // monitoring comes third, before launch and settings.
    for (QPushButton *button : {generate_, logs_, monitor_, launch_, settings_})
        layout->addWidget(button);

    connect(generate_, &QPushButton::clicked, this, [this] { controller_.generateAclCode(); });
    connect(launch_, &QPushButton::clicked, this, [this] { controller_.launchAclExecutable(); });
    connect(settings_, &QPushButton::clicked, this, &AclToolsBar::openSettings);
    // The controller is asked at the moment of the click, so the choice rests on the real state
    // and not on the label.
    connect(monitor_, &QPushButton::clicked, this, [this] {
        if (controller_.isFileMonitoringActive())
            controller_.stopFileMonitoring();
        else
            controller_.startFileMonitoring();
    });
    // The menu is built anew for each click and so shows the log names the session holds at that
    // moment. It drops down from the button's lower left corner.
    connect(logs_, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        const QStringList names = controller_.session().aclLogNames;
        if (names.isEmpty())
            menu.addAction(QStringLiteral("The project has no log files"))->setEnabled(false);
        for (const QString &name : names)
            menu.addAction(name, this, [this, name] { openLog(name); });
        menu.exec(logs_->mapToGlobal(QPoint(0, logs_->height())));
    });
    connect(&controller_, &BuilderController::runStateChanged, this, &AclToolsBar::refresh);
    connect(&controller_, &BuilderController::projectChanged, this, &AclToolsBar::refresh);
    // The signals report later changes only; this call sets the first label and enabled states.
    refresh();
}

void AclToolsBar::refresh() {
    monitor_->setText(controller_.isFileMonitoringActive() ? QStringLiteral("Stop File Monitoring")
                                                           : QStringLiteral("Start File Monitoring"));
    // Without a project path the monitoring and log buttons are greyed out. The other three
    // buttons are left as they are.
    const bool project = controller_.session().aclProjectPath.has_value();
    monitor_->setEnabled(project);
    logs_->setEnabled(project);
}

void AclToolsBar::openLog(const QString &logName) {
    // The window is shown without blocking, so several logs can be open at once. Each one deletes
    // itself when closed, or goes with the page, its parent.
    auto *window = new QDialog(page_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("ACL Log File"));
    window->resize(page_->window()->size() * 0.9);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AclLogViewer(
        controller_.session().aclProjectPath.value_or(QString()), logName, [window] { window->close(); },
        [this] { controller_.loadAclProjectData(); }));
    window->show();
}

void AclToolsBar::openSettings() { openAclSettings(page_, controller_); }

// Static, so it needs a page and a controller but no bar. The local settings object is not handed
// to the controller, which gets its values from loadAppSettings() instead.
void AclToolsBar::openAclSettings(QWidget *page, BuilderController &controller) {
    // The page shows the settings as stored, and the builder reads them again afterwards: the master
    // switch is stored the moment it is flipped, also when the page is then left without saving.
    AppSettings settings = AppSettings::load();
    AclSettingsPage::open(page, settings);
    controller.loadAppSettings();
}

} // namespace kto
