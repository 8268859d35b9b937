/*
 * Keeps a modal dialog up while a script runs elsewhere and lets it close only through finish().
 * Stop calls the given callback but leaves the dialog open; the run's end arrives through
 * dismiss(), which looks for the dialog among the parent's direct children and finishes it. Two
 * flags carry the state: stopping_ limits the stop request to one, and finished_ unlocks reject
 * and close.
 */
#include "runner/run_progress_dialog.h"

#include "theme/theme_helper.h"
#include "widgets/execution_pill_button.h"
#include "widgets/progress_ring.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

RunProgressDialog::RunProgressDialog(std::function<void()> stopRun, QWidget *parent, std::function<QString()> progress)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), stopRun_(std::move(stopRun)),
      progress_(std::move(progress)) {
    setObjectName(QStringLiteral("runProgressDialog"));
    setModal(true);
    setFixedWidth(320);
    // Frameless, so the panel draws its own edge.
    setStyleSheet(QStringLiteral("#runProgressDialog { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(cssColor(AppTheme::current().dialog), cssColor(ThemeHelper::getPrimaryBorderColor())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);
    text_ = new QLabel(QStringLiteral("Executing query..."));
    text_->setObjectName(QStringLiteral("runProgressText"));
    text_->setFont(AppTheme::font(TextRole::titleMedium));
    text_->setAlignment(Qt::AlignCenter);
    layout->addWidget(text_);
    layout->addSpacing(18);
    // Blue with a light blue lead, one turn in 2 s, in every theme.
    auto *ring = new ProgressRing(120, 8, QColor(0xFF2196F3), 2000);
    ring->setObjectName(QStringLiteral("runProgressRing"));
    ring->setSecondaryColor(QColor(0xFF03A9F4));
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    progressText_ = new QLabel(this);
    progressText_->setObjectName(QStringLiteral("runProgressDetail"));
    progressText_->setAlignment(Qt::AlignCenter);
    progressText_->setWordWrap(true);
    progressText_->setVisible(false);
    layout->addWidget(progressText_);
    layout->addSpacing(8);
    // Without a progress source no timer is made and the detail line stays hidden. The timer is a
    // child of the dialog, so the polling ends with it.
    if (progress_) {
        auto *poll = new QTimer(this);
        poll->setInterval(250);
        connect(poll, &QTimer::timeout, this, [this] {
            const QString text = progress_();
            progressText_->setText(text);
            progressText_->setVisible(!text.isEmpty());
        });
        poll->start();
    }
    stop_ = new ExecutionPillButton(QStringLiteral("Stop"), QStringLiteral("stop"), ThemeHelper::getErrorColor(), true,
                                    QStringLiteral("Stop the current execution."));
    stop_->setObjectName(QStringLiteral("runStopButton"));
    stop_->setAutoDefault(false);
    layout->addWidget(stop_, 0, Qt::AlignHCenter);
    connect(stop_, &QPushButton::clicked, this, &RunProgressDialog::requestStop);
}

QString RunProgressDialog::statusText() const { return text_->text(); }

QString RunProgressDialog::progressText() const { return progressText_->text(); }

void RunProgressDialog::requestStop() {
    if (stopping_)
        return;
    // Set before the callback runs, so a callback that leads back here returns at the top instead
    // of stopping twice.
    stopping_ = true;
    text_->setText(QStringLiteral("Stopping..."));
    stop_->setText(QStringLiteral("Stopping..."));
    stop_->updateGeometry();
    stop_->setEnabled(false);
    if (stopRun_) {
        try {
            stopRun_();
        } catch (...) {
            // The run ends at its next stop check all the same.
        }
    }
}

void RunProgressDialog::finish() {
    // The flag comes before done(), so that a close event arising from it is not ignored by
    // closeEvent().
    finished_ = true;
    done(QDialog::Accepted);
}

void RunProgressDialog::reject() {
    if (finished_)
        QDialog::reject();
}

void RunProgressDialog::closeEvent(QCloseEvent *event) {
    if (!finished_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

RunProgressDialog *RunProgressDialog::present(QWidget *parent, std::function<void()> stopRun,
                                              std::function<QString()> progress) {
    // Finishing an earlier dialog first is what keeps it to one per parent; with a null parent
    // dismiss() returns at once and nothing is closed.
    dismiss(parent);
    auto *dialog = new RunProgressDialog(std::move(stopRun), parent, std::move(progress));
    // Nobody waits on open(), so the dialog deletes itself on close, and the returned pointer must
    // not be used after finish() or dismiss().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void RunProgressDialog::dismiss(QWidget *parent) {
    if (!parent)
        return;
    // A finished dialog stays a child until its deferred deletion runs, so the flag keeps it from
    // being ended twice.
    for (RunProgressDialog *open : parent->findChildren<RunProgressDialog *>(Qt::FindDirectChildrenOnly))
        if (!open->finished_)
            open->finish();
}

} // namespace kto
