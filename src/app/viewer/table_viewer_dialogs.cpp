/*
 * Opens table data in modal dialogs that share one frame, placed at fixed margins on the screen.
 * showTaskDataViewer is the entry for a task: it checks that the data can be shown, answers with a
 * notice if not, and then picks the dialog by the controller's mode. In Quindle mode that is
 * showTableViewerDialog with options taken from the task, otherwise showTaskDataDialog around an
 * AclDirectDataViewer. Both dialogs live on the stack and block until closed, so code after the
 * call runs only once the user is done.
 */
#include "viewer/table_viewer_dialogs.h"
#include "widgets/dialog_placement.h"

#include "builder/builder_controller.h"
#include "builder/live_data_follow.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "tour/ftx_controller.h"
#include "viewer/acl_direct_data_viewer.h"
#include "viewer/task_data_viewer_handler.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// The object name has to match the selector in the style sheet, which keeps the background and
// rounding off the child widgets. Without a parent the primary screen is used, and with no screen
// at all the geometry is left unset.
TableViewerDialogFrame::TableViewerDialogFrame(QWidget *parent) : QDialog(parent) {
    setModal(true);
    setObjectName(QStringLiteral("tableViewerDialog"));
    const ColorScheme &s = AppTheme::current().scheme;
    setStyleSheet(
        QStringLiteral("#tableViewerDialog { background: %1; border-radius: 12px; }").arg(cssColor(s.surface)));
    QScreen *screen = parent && parent->screen() ? parent->screen() : QApplication::primaryScreen();
    if (screen)
        setGeometry(frameGeometryFor(screen->availableGeometry()));
    // Over the builder's workspace, below its menu bar and ribbon, whose labels stay in view.
    keepDialogInRoom(*this, parent);
}

// Leaves 188 at the left, 92 at the top, 8 at the right and 52 at the bottom: an available area of
// 1920 x 1040 at the origin gives 1724 x 896 at (188, 92). The lower bound of 0 prevents negative
// sizes on a very small screen.
QRect TableViewerDialogFrame::frameGeometryFor(const QRect &screen) {
    return QRect(screen.left() + 188, screen.top() + 92, std::max(0, screen.width() - 196),
                 std::max(0, screen.height() - 144));
}

bool TableViewerDialogFrame::event(QEvent *event) {
    // A click outside a modal dialog reaches it as a deactivation: the dialog closes as with its button.
    if (event->type() == QEvent::WindowDeactivate && isVisible() && !QApplication::activePopupWidget() &&
        !QApplication::activeModalWidget())
        reject();
    return QDialog::event(event);
}

void showTableViewerDialog(QWidget *parent, DuckDbManager &database, const QString &tableName,
                           const UnifiedTableViewer::Options &options, UnifiedTableViewer::PromoteFilter promote) {
    TableViewerDialogFrame dialog(parent);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    // The frame adds no close button of its own, so the viewer is made to show one whatever the
    // caller's options say, and its closeRequested signal ends the dialog. The options are copied
    // because the caller's are const.
    UnifiedTableViewer::Options withClose = options;
    withClose.showCloseButton = true;
    auto *viewer = new UnifiedTableViewer(database, tableName, withClose, &dialog);
    if (promote)
        viewer->setPromoteFilter(std::move(promote));
    QObject::connect(viewer, &UnifiedTableViewer::closeRequested, &dialog, &QDialog::accept);
    layout->addWidget(viewer);
    dialog.exec();
}

// Puts a header with title, table name and close button above whatever buildContent returns. The
// callback receives the dialog as the parent for its widget; if it is empty or returns null, only
// the header is shown.
void showTaskDataDialog(QWidget *parent, const QString &title, const QString &tableName,
                        const std::function<QWidget *(QWidget *)> &buildContent) {
    TableViewerDialogFrame dialog(parent);
    const ColorScheme &s = AppTheme::current().scheme;
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(24, 24));
    row->addWidget(icon);
    row->addSpacing(8);
    auto *titles = new QVBoxLayout;
    auto *heading = new QLabel(QStringLiteral("Task Data: ") + title, &dialog);
    QFont big = heading->font();
    big.setPixelSize(20);
    big.setBold(true);
    heading->setFont(big);
    auto *table = new QLabel(QStringLiteral("Table: ") + tableName, &dialog);
    QFont small = table->font();
    small.setPixelSize(14);
    table->setFont(small);
    table->setStyleSheet(QStringLiteral("color: #757575;"));
    titles->addWidget(heading);
    titles->addWidget(table);
    // The stretch lets the titles take the spare width and pushes the close button to the right
    // edge.
    row->addLayout(titles, 1);
    auto *close = new QToolButton(&dialog);
    close->setIcon(dialog.style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(row);
    auto *divider = new QFrame(&dialog);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.outlineVariant)));
    layout->addWidget(divider);
    layout->addSpacing(8);
    if (QWidget *content = buildContent ? buildContent(&dialog) : nullptr)
        layout->addWidget(content, 1);
    dialog.exec();
}

// The checks run in order and each one that fails ends the call: a busy engine first, then the
// decision whether the task has a table to show and, in Quindle mode only, whether the table
// belongs to another flow.
void showTaskDataViewer(QWidget *parent, BuilderController &controller, const RaruzazizTask &task) {
    if (controller.blockIfKoEngineBusy(QStringLiteral("viewing table data")))
        return;
    const ProjectSession &session = controller.session();
    const bool quindle = controller.mode() == AppMode::Quindle;
    // What counts as an open project depends on the mode: a Kto project in Quindle mode, a set ACL
    // project path otherwise.
    const bool projectOpen = quindle ? session.hasKtoProject() : session.aclProjectPath.has_value();
    const TaskDataViewerHandler::ViewDataDecision decision =
        TaskDataViewerHandler::decideTaskDataView(controller.mode(), task, projectOpen, detectOutputTableName);
    // From here on the table is known to be set, which the dereferences below rely on.
    if (!decision.table) {
        Notice::show(parent, decision.notice, ThemeHelper::getWarningColor(), 4000);
        return;
    }
    if (!quindle) {
        // The workspace stands on the data view while the popup is open and returns to the canvas after.
        const QString acl = session.aclProjectPath.value_or(QString());
        // The dialog runs its own event loop, in which the controller may be destroyed; the
        // pointer is therefore tested before the view mode is set back. The mode returns to
        // viewFlow, not to whatever it was before.
        const QPointer<BuilderController> owner(&controller);
        controller.setViewMode(UiViewMode::viewData);
        showTaskDataDialog(parent, task.name, *decision.table,
                           [&](QWidget *host) { return new AclDirectDataViewer(*decision.table, acl, host); });
        if (owner)
            owner->setViewMode(UiViewMode::viewFlow);
        return;
    }
    if (const std::optional<QString> other = TaskDataViewerHandler::otherFlowsTableNotice(
            controller.databaseManager(), task, *decision.table, controller.flow().flowId)) {
        Notice::show(parent, *other, ThemeHelper::getWarningColor(), 6000);
        return;
    }
    UnifiedTableViewer::Options options;
    for (const AclField &field : task.getOutputFields())
        if (field.decimals())
            options.fieldDecimals.insert(field.name(), *field.decimals());
    options.f2InsertFields = task.getOutputFields();
    options.f2InsertVariables = task.scalarVariables;
    UnifiedTableViewer::PromoteFilter promote;
    // Only Extract Data tasks get a promote callback; for other types it stays empty and is not
    // set on the viewer.
    if (task.type == QLatin1String("Extract Data")) {
        QPointer<BuilderController> owner(&controller);
        // The callback captures the task's id by value and the controller through a QPointer, so
        // it does not depend on the task reference. It reports through done: false if the
        // controller is gone or declines the filter, true once the table can be read again.
        promote = [owner, id = task.id](const QString &text, const std::function<void(bool)> &done) {
            if (!owner || !owner->promoteExtractFilterFromViewer(id, text)) {
                done(false);
                return;
            }
            // The dialog's table is the task's output: it is read again once the re-run has ended.
            if (!owner->runState().isFlowRunning()) {
                done(true);
                return;
            }
            // Single-shot, so later runs do not call done again. The signal's own flag is ignored:
            // done(true) means the run has ended, not that it succeeded. With the controller as
            // context the connection goes away when it is destroyed.
            QObject::connect(
                owner.data(), &BuilderController::runFinished, owner.data(), [done](bool) { done(true); },
                Qt::SingleShotConnection);
        };
    }
    // Reported before the dialog opens, since the next call returns only after it is closed.
    FtxController::instance().onTaskDataViewed();
    showTableViewerDialog(parent, controller.databaseManager(), *decision.table, options, std::move(promote));
}

} // namespace kto
