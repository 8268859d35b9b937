#include "shell/project_closer.h"

#include "platform/console.h"
#include "shell/project_file_service.h"
#include "theme/theme_helper.h"
#include "widgets/progress_ring.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <thread>

namespace kto {

namespace {

// Runs the event loop for a while, so the dialog gets on screen before the work starts.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds, checking it every few milliseconds.
void waitUntil(const std::function<bool()> &done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    if (!done())
        loop.exec();
}

} // namespace

QString projectCleanupOutcomeText(ProjectCleanupOutcome outcome) {
    return outcome == ProjectCleanupOutcome::forced ? QStringLiteral("ProjectCleanupOutcome.forced")
                                                    : QStringLiteral("ProjectCleanupOutcome.completed");
}

ClosingCleanupDialog::ClosingCleanupDialog(int forceCloseAfterMs, QWidget *parent) : QDialog(parent) {
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedWidth(340 + 48);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Project closing in progress. Cleanup underway...")));
    layout->addWidget(new ProgressRing(120, 8, ThemeHelper::getPrimaryColor(), 2000), 0, Qt::AlignHCenter);
    slowText_ = new QLabel(QStringLiteral("Cleanup is taking longer than expected. Force close skips temporary "
                                          "table cleanup and disconnects now."));
    slowText_->setWordWrap(true);
    slowText_->setAlignment(Qt::AlignCenter);
    slowText_->setStyleSheet(QStringLiteral("font-size: 13pt;"));
    slowText_->setVisible(false);
    layout->addWidget(slowText_);
    auto *buttons = new QDialogButtonBox;
    forceClose_ = buttons->addButton(QStringLiteral("Force close"), QDialogButtonBox::ActionRole);
    forceClose_->setProperty("flat", true);
    // The box, not the button, is hidden: a button box shows its buttons again whenever it lays them out
    // anew (a style change does that), which would offer Force close from the start.
    buttons->setVisible(false);
    connect(forceClose_, &QPushButton::clicked, this, &ClosingCleanupDialog::forceCloseRequested);
    layout->addWidget(buttons);
    QTimer::singleShot(forceCloseAfterMs, this, [this, buttons] {
        slowText_->setVisible(true);
        buttons->setVisible(true);
    });
}

bool ClosingCleanupDialog::forceCloseShown() const { return forceClose_->isVisible(); }

ProjectCleanupOutcome ProjectCloser::runCleanupWithProgressDialog(const CleanupOperation &onBeforeClose,
                                                                  QWidget *context,
                                                                  const std::function<bool()> &isMounted,
                                                                  ProjectFileService &service, int forceCloseAfterMs) {
    if (!isMounted() || !context || !context->isVisible()) {
        onBeforeClose([] { return false; });
        return ProjectCleanupOutcome::completed;
    }
    auto *dialog = new ClosingCleanupDialog(forceCloseAfterMs, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ClosingCleanupDialog> guard(dialog);
    auto forceRequested = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(dialog, &ClosingCleanupDialog::forceCloseRequested, dialog, [forceRequested, &service, dialog] {
        forceRequested->store(true);
        service.cancelActiveOperation();
        dialog->done(QDialog::Rejected);
    });
    dialog->open();
    waitMs(100);

    std::thread worker([onBeforeClose, forceRequested, finished] {
        try {
            onBeforeClose([forceRequested] { return forceRequested->load(); });
        } catch (const std::exception &e) {
            printLine(QStringLiteral("Error during project cleanup: ") + QString::fromUtf8(e.what()));
        }
        finished->store(true);
    });
    waitUntil([&] { return finished->load() || forceRequested->load(); });
    // Even after a force the clean-up is awaited: the database must not be closed while the engine still
    // runs a statement. The interrupt is repeated because one that lands between two statements is lost.
    waitUntil([&] {
        if (!finished->load() && forceRequested->load())
            service.cancelActiveOperation();
        return finished->load();
    });
    worker.join();
    if (guard)
        guard->done(QDialog::Accepted);
    return forceRequested->load() ? ProjectCleanupOutcome::forced : ProjectCleanupOutcome::completed;
}

ProjectCloser::SaveAnswer ProjectCloser::askSaveChanges(QWidget *context, const QString &unsavedItem) {
    QMessageBox box(context);
    box.setWindowTitle(QStringLiteral("Save Changes?"));
    box.setText(QStringLiteral("You have unsaved changes to your ") + unsavedItem +
                QStringLiteral(". Do you want to save before closing all project files?"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton *save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel); // a question closed without an answer keeps the project open
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::save;
    if (box.clickedButton() == discard)
        return SaveAnswer::discard;
    return SaveAnswer::cancel;
}

bool ProjectCloser::closeAllProjectFiles(QWidget *context, const std::optional<QString> &unsavedItem,
                                         const std::function<bool()> &isMounted, const CleanupOperation &onBeforeClose,
                                         const std::function<void()> &returnToWelcome,
                                         const std::function<void()> &resetHistory,
                                         const std::function<void()> &clearProjectState,
                                         const std::function<bool()> &saveUnsavedItem, ProjectFileService &service,
                                         int forceCloseAfterMs) {
    if (unsavedItem) {
        const SaveAnswer answer = askSaveChanges(context, *unsavedItem);
        if (answer == SaveAnswer::cancel)
            return false;
        if (answer == SaveAnswer::save && !saveUnsavedItem())
            return false;
    }
    bool skipCheckpoint = false;
    try {
        skipCheckpoint = runCleanupWithProgressDialog(onBeforeClose, context, isMounted, service, forceCloseAfterMs) ==
                         ProjectCleanupOutcome::forced;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error in onBeforeClose callback: ") + QString::fromUtf8(e.what()));
    }
    service.closeProject(skipCheckpoint);
    if (!isMounted())
        return false;
    clearProjectState();
    resetHistory();
    QTimer::singleShot(0, context, [isMounted, returnToWelcome] {
        if (isMounted())
            returnToWelcome();
    });
    return true;
}

} // namespace kto
