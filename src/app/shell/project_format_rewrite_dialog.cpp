#include "shell/project_format_rewrite_dialog.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "project/project_format_upgrade.h"
#include "shell/project_file_service.h"
#include "text/count_text.h"
#include "theme/theme_helper.h"
#include "widgets/modal_scrim.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <thread>

namespace kto {

struct ProjectFormatRewriteDialog::Work {
    explicit Work(const QString &path)
        : upgrade(path, [this](const QString &text) {
              std::lock_guard lock(mutex);
              step = text;
          }) {}

    QString currentStep() {
        std::lock_guard lock(mutex);
        return step;
    }

    ProjectFormatUpgrade upgrade;
    std::mutex mutex;
    QString step = QStringLiteral("Preparing the copy");
    std::atomic<bool> finished = false;
    bool stopAsked = false;
    bool unstoppable = false;
    std::optional<ProjectFormatUpgrade::Result> result; // none when it could not start (the open then says why)
};

namespace {

QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s"); }

} // namespace

ProjectFormatRewriteDialog::ProjectFormatRewriteDialog(std::shared_ptr<Work> work, const QString &path, QWidget *parent)
    : QDialog(parent), work_(std::move(work)) {
    setObjectName(dialogObjectName());
    setWindowTitle(QStringLiteral("Rewriting the project"));
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedWidth(500);
    const QString name = QuindleProjectOpener::projectNameFromPath(path);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Rewriting %1 in the current storage format").arg(name));
    title->setWordWrap(true);
    // A font, not a style sheet: the dialog's height is laid out from it before a style sheet would apply.
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *about = new QLabel(
        QStringLiteral("%1 (%2 MB) was saved in an older storage format of the database engine. It is rewritten "
                       "once in the current one, in which its write-ahead log names the file it belongs to. The "
                       "original stays as it is until its copy is whole and checked: Cancel leaves it so, and "
                       "does not open the project.")
            .arg(name, groupedCount((QFileInfo(path).size() + 999999) / 1000000)));
    about->setWordWrap(true);
    layout->addWidget(about);
    auto *ring = new ProgressRing(56, 5, ThemeHelper::getPrimaryColor());
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    step_ = new QLabel;
    step_->setObjectName(QStringLiteral("rewriteStep"));
    step_->setWordWrap(true);
    step_->setAlignment(Qt::AlignCenter);
    ThemeHelper::useSecondaryText(step_);
    layout->addWidget(step_);
    auto *buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    connect(cancel_, &QPushButton::clicked, this, &ProjectFormatRewriteDialog::requestStop);
    layout->addWidget(buttons);
    clock_.start();
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &ProjectFormatRewriteDialog::refresh);
    poll_->start(100);
    refresh();
    adjustSize();
}

void ProjectFormatRewriteDialog::reject() { requestStop(); }

void ProjectFormatRewriteDialog::requestStop() {
    if (work_->stopAsked || work_->unstoppable)
        return;
    if (work_->upgrade.stop()) {
        work_->stopAsked = true;
        cancel_->setEnabled(false);
    } else {
        work_->unstoppable = true;
        cancel_->setEnabled(false);
    }
    refresh();
}

void ProjectFormatRewriteDialog::refresh() {
    if (work_->finished.load()) {
        poll_->stop();
        done(QDialog::Accepted);
        return;
    }
    QString text = work_->currentStep() + QStringLiteral("… ") + seconds(clock_.elapsed());
    if (work_->stopAsked)
        text = QStringLiteral("Stopping; the copy made so far is removed… ") + seconds(clock_.elapsed());
    else if (work_->unstoppable)
        text += QStringLiteral("\nThe checked copy is taking the original's place: this last step cannot be stopped.");
    step_->setText(text);
}

bool ProjectFormatRewriteDialog::rewriteIfDue(ProjectFileService &service, const QString &path, QWidget *context) {
    const QString normalized = DuckDbManager::normalizePath(path);
    if (!context || !context->isVisible() ||
        (service.isOpen() && DuckDbManager::sameProjectPath(service.projectPath(), normalized)) ||
        !projectFormatUpgradeDue(normalized))
        return true;
    auto work = std::make_shared<Work>(normalized);
    QElapsedTimer clock;
    clock.start();
    std::thread worker([work] {
        try {
            work->result = work->upgrade.runUnderLock();
        } catch (const std::exception &error) {
            // Another process holds the project, or its lock file cannot be used: the open says so.
            printLine(QStringLiteral("The project file was not rewritten: ") + QString::fromUtf8(error.what()));
        }
        work->finished.store(true);
    });
    {
        const ModalScrim scrim(context); // the page's text behind the dialog reads as the page's
        ProjectFormatRewriteDialog dialog(work, normalized, context);
        dialog.exec(); // ends only once the work has
    }
    worker.join();
    const qint64 took = clock.elapsed();
    if (!work->result)
        return true;
    printLine(work->result->text);
    if (work->result->leftover)
        Notice::show(context, *work->result->leftover, ThemeHelper::getWarningColor(), 0);
    const QString name = QuindleProjectOpener::projectNameFromPath(normalized);
    switch (work->result->outcome) {
    case ProjectFormatUpgrade::Outcome::rewritten:
        Notice::show(context,
                     QStringLiteral("%1 was rewritten in the current storage format in %2; its write-ahead log now "
                                    "names the file it belongs to. %3")
                         .arg(name, seconds(took), kOlderEnginesCannotOpen),
                     ThemeHelper::getSuccessColor(), 8000);
        return true;
    case ProjectFormatUpgrade::Outcome::kept:
        Notice::show(context, work->result->text + QStringLiteral(" It is opened as it is."),
                     ThemeHelper::getWarningColor(), 0);
        return true;
    case ProjectFormatUpgrade::Outcome::stopped:
        Notice::show(context, work->result->text + QStringLiteral(" The project was not opened."),
                     ThemeHelper::getWarningColor(), 0);
        return false;
    }
    return true;
}

} // namespace kto
