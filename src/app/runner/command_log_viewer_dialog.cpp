#include "runner/command_log_viewer.h"

#include "project/duckdb_manager.h"
#include "runner/command_log_query.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

namespace kto {

void CommandLogViewer::showDialog(QWidget *parent, DuckDbManager &manager, const std::optional<QString> &projectPath,
                                  const std::function<void()> &reloadProjectMetadata,
                                  const std::function<void()> &refreshAfterRun,
                                  const std::function<void(UiViewMode)> &setViewMode) {
    if (!parent)
        return;
    const auto viewMode = [setViewMode](UiViewMode mode) {
        if (setViewMode)
            setViewMode(mode);
    };
    viewMode(UiViewMode::viewLog);
    if (!projectPath || projectPath->isEmpty()) {
        Notice::show(parent, QStringLiteral("Please open a Korvel project first"), ThemeHelper::getWarningColor(),
                     4000);
        viewMode(UiViewMode::viewFlow);
        return;
    }
    // What the read brings back: whether there is a log, its first entries or why they could not be read.
    struct Snapshot {
        bool tableExists = false;
        ResultRows rows;
        std::optional<QString> queryError;
    };
    const QPointer<QWidget> guard(parent);
    DuckDbManager *db = &manager;
    const QString &path = *projectPath;
    runInBackground<Snapshot>(
        parent,
        [shared = manager.share(), path] {
            Snapshot read;
            read.tableExists = CommandLogQuery::tableExists(*shared, path);
            if (!read.tableExists)
                return read;
            CommandLogQuery::ensureLogColumns(*shared, path);
            try {
                read.rows = CommandLogQuery::readWindow(*shared, path, kDialogEntryLimit, 0);
            } catch (const std::exception &error) {
                read.queryError = QString::fromUtf8(error.what());
            }
            return read;
        },
        [guard, db, path, reloadProjectMetadata, refreshAfterRun, viewMode](std::optional<Snapshot> read,
                                                                            const QString &error) {
            // The page left the log view; a notice or dialog for it would have nowhere to go.
            if (!guard)
                return;
            if (!read) {
                Notice::show(guard, QStringLiteral("Error loading command log: ") + error, ThemeHelper::getErrorColor(),
                             5000);
                return;
            }
            if (!read->tableExists) {
                QMessageBox box(QMessageBox::NoIcon, QStringLiteral("No Log Entries"),
                                QStringLiteral("The command log table does not exist yet. Log entries will appear here "
                                               "after you execute SQL commands using the logging system."),
                                QMessageBox::Ok, guard);
                box.exec();
                return;
            }
            if (read->queryError) {
                Notice::show(guard, QStringLiteral("Error querying log: ") + *read->queryError,
                             ThemeHelper::getErrorColor(), 5000);
                return;
            }
            QWidget *window = guard->window();
            auto *dialog = new QDialog(window);
            dialog->setObjectName(QStringLiteral("commandLogDialog"));
            dialog->setWindowTitle(QStringLiteral("SQL Command Log"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            auto *layout = new QVBoxLayout(dialog);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *viewer = new CommandLogViewer(*db, path, read->rows, dialog);
            viewer->setNoticeAnchor(guard);
            layout->addWidget(viewer);
            connect(viewer, &CommandLogViewer::closeRequested, dialog, &QDialog::reject);
            // The dialog is a snapshot of the log; a run from it refreshes the page behind it.
            if (refreshAfterRun)
                connect(viewer, &CommandLogViewer::manualSqlRan, dialog, refreshAfterRun);
            connect(viewer, &CommandLogViewer::scriptSaved, dialog, [dialog, reloadProjectMetadata] {
                if (reloadProjectMetadata)
                    reloadProjectMetadata();
                dialog->accept();
            });
            // However it closes, the page goes back to the flow view, while it is still shown.
            connect(dialog, &QDialog::finished, guard, [viewMode] { viewMode(UiViewMode::viewFlow); });
            // Beside the project sidebar, below the page's bars.
            const QRect area = window->geometry();
            dialog->resize(qMax(area.width() - 180, 640), qMax(int(area.height() - 151.5), 400));
            dialog->move(area.left() + 180, area.top() + 107);
            dialog->open();
        });
}

} // namespace kto
