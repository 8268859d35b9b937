/*
 * Runs an import on a worker thread behind a modal dialog that shows its progress and lets the
 * user cancel it. Reports and the end of the work are posted to the UI thread's event queue and
 * reach the dialog there through a guarded pointer. A confirmed cancel marks a shared token and
 * interrupts the database manager, but the dialog stays open until the worker has ended. The
 * outcome then decides whether the calling dialog closes and which notice appears.
 */
#include "project_transfer/import_progress_dialog.h"

#include "project/duckdb_manager.h"
#include "project_transfer/import_progress_display.h"
#include "project_transfer/transfer_notice.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/progress_ring.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>
#include <thread>

namespace kto {

DonutProgressGauge::DonutProgressGauge(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("donutProgressGauge"));
    // The same size as the stacked widget that holds the gauge, so switching between spinner and
    // gauge does not move the layout.
    setFixedSize(140, 140);
}

// Repaints only when the fraction or the text differs from what is shown, so repeated reports of
// the same state cost no drawing.
void DonutProgressGauge::setValue(double fraction, const QString &centreText) {
    if (fraction == value_ && centreText == text_)
        return;
    value_ = fraction;
    text_ = centreText;
    update();
}

void DonutProgressGauge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DonutGeometry g = DonutGeometry::in(size());
    const AppTheme &theme = AppTheme::current();
    // The track is drawn at 0.45 opacity and falls back to the onBackground colour when the scheme
    // has no valid outlineVariant.
    const QColor track = withOpacity(
        theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant : theme.scheme.onBackground, 0.45);
    const QRectF circle(g.centre.x() - g.radius, g.centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    p.setPen(QPen(track, g.strokeWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(circle);
    // The arc starts at twelve o'clock and the negative span runs clockwise. A sweep of 90 degrees
    // gives a start of 1440 and a span of -1440, ending at three o'clock. A sweep of zero leaves
    // the bare track.
    if (const double sweep = DonutGeometry::sweepDegrees(value_); sweep > 0) {
        p.setPen(QPen(theme.scheme.primary, g.strokeWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
        p.drawArc(circle, 90 * 16, -int(sweep * 16));
    }
    QFont font = AppTheme::font(TextRole::titleLarge);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(theme.scheme.onSurface);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

ImportProgressDialog::ImportProgressDialog(const QString &title, ImportCancelWording wording, QWidget *parent)
    : QDialog(parent), wording_(wording) {
    setObjectName(QStringLiteral("importProgressDialog"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title);
    heading->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(heading);
    phase_ = new QLabel;
    phase_->setObjectName(QStringLiteral("importProgressPhase"));
    phase_->setFont(AppTheme::font(TextRole::titleMedium));
    phase_->setAlignment(Qt::AlignCenter);
    phase_->setWordWrap(true);
    detail_ = new QLabel;
    detail_->setObjectName(QStringLiteral("importProgressDetail"));
    detail_->setFont(AppTheme::font(TextRole::bodyMedium));
    detail_->setAlignment(Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(phase_);
    layout->addSpacing(8);
    layout->addWidget(detail_);
    layout->addSpacing(20);
    indicator_ = new QStackedWidget;
    indicator_->setFixedSize(140, 140);
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new ProgressRing(48, 3, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    // The spinner has to be added first: showProgress() selects it as index 0.
    indicator_->addWidget(spinnerPage);
    gauge_ = new DonutProgressGauge;
    indicator_->addWidget(gauge_);
    layout->addWidget(indicator_, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("importProgressCancel"));
    // Without this, Enter could press Cancel, since buttons in a QDialog are auto-default unless
    // told otherwise.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &ImportProgressDialog::askCancel);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // An empty progress value fills the labels and picks the indicator before the first report
    // arrives. The widgets it writes to must exist by now.
    showProgress({});
}

// Replaces the whole display with one report. A missing detail line is hidden as well as cleared,
// and a report without a fraction switches back to the spinner, even if the gauge was showing
// before.
void ImportProgressDialog::showProgress(const AclToKtoTableImportProgress &progress) {
    const ImportProgressDisplay display = ImportProgressDisplay::of(progress);
    phase_->setText(display.phaseLine);
    detail_->setText(display.detailLine.value_or(QString()));
    detail_->setVisible(display.detailLine.has_value());
    if (display.fraction) {
        gauge_->setValue(*display.fraction, display.percentText());
        indicator_->setCurrentWidget(gauge_);
    } else {
        indicator_->setCurrentIndex(0);
    }
}

// Only builds the question; the caller shows it and the parent owns it. The extra sentence about
// finished tables appears for the project wording alone.
QMessageBox *ImportProgressDialog::cancelQuestion(QWidget *parent, ImportCancelWording wording) {
    QString text = QStringLiteral("Are you sure you want to cancel the import? The table currently being imported "
                                  "will be rolled back if it is not finished yet.");
    if (wording == ImportCancelWording::project)
        text += QStringLiteral(" Any tables that already finished importing will stay in the project.");
    auto *box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Cancel import?"), text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("cancelImportQuestion"));
    QPushButton *no = box->addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    box->addButton(QStringLiteral("Yes, cancel import"), QMessageBox::AcceptRole);
    // "No" answers both Enter and Escape, so a stray key press leaves the import running.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    return box;
}

// Does nothing while question_ is set or after the import has ended, so repeated clicks do not
// stack up questions.
void ImportProgressDialog::askCancel() {
    if (question_ || finished_)
        return;
    // The import goes on while the question is open; the dialog closes it when the import ends first.
    question_ = cancelQuestion(this, wording_);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    // finished_ is tested again on the click, because the import may have ended since the question
    // was opened.
    connect(question_, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        if (!question_ || question_->buttonRole(button) != QMessageBox::AcceptRole || finished_ || !onCancelConfirmed)
            return;
        phase_->setText(QStringLiteral("Canceling") + QChar(0x2026));
        onCancelConfirmed();
    });
    // open() returns at once, so the question adds no event loop of its own inside the one that
    // runImportWithProgress() waits in.
    question_->open();
}

// Escape arrives here. While the import runs it asks the question instead of closing, because the
// end of exec() is taken to mean that the worker is done.
void ImportProgressDialog::reject() {
    if (finished_)
        QDialog::reject();
    else
        askCancel();
}

void ImportProgressDialog::closeEvent(QCloseEvent *event) {
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    askCancel();
}

// Runs on the UI thread once the work has ended. The flag comes first, since the question's
// handler, reject() and closeEvent() all test it. done() then ends exec() without passing through
// reject().
void ImportProgressDialog::finish() {
    finished_ = true;
    if (question_)
        question_->close();
    done(QDialog::Accepted);
}

// Blocks its caller until the work has ended, while exec() keeps the UI responsive. The work runs
// on another thread, so it must not touch widgets, and the manager must outlive the run.
ImportRunOutcome runImportWithProgress(
    QWidget *parent, const QString &title, ImportCancelWording wording, DuckDbManager &manager,
    const std::function<void(const AclImportCancelToken &, const AclImportProgressCallback &)> &work) {
    // Token and outcome are shared because the detached thread holds them too and nothing joins
    // it.
    auto token = std::make_shared<AclImportCancelToken>();
    auto outcome = std::make_shared<ImportRunOutcome>();
    ImportProgressDialog dialog(title, wording, parent);
    QPointer<ImportProgressDialog> guard(&dialog);
    dialog.onCancelConfirmed = [token, &manager] {
        token->requestCancel();
        manager.cancelActiveOperation(); // a long copy inside the engine stops too
    };
    // Reports arrive from the worker; only the latest one is drawn.
    const AclImportProgressCallback report = [guard](const AclToKtoTableImportProgress &progress) {
        // qApp is the context object because it lives on the UI thread; the guard is tested there,
        // when the queued call is delivered.
        QMetaObject::invokeMethod(
            qApp,
            [guard, progress] {
                if (guard)
                    guard->showProgress(progress);
            },
            Qt::QueuedConnection);
    };
    std::thread([guard, token, outcome, work, report] {
        try {
            work(*token, report);
        } catch (const AclImportCanceledException &) {
            outcome->cancelled = true;
        } catch (const std::exception &error) {
            // Interrupting the engine can surface as an ordinary exception. If the token is set,
            // it counts as a cancel and its text is dropped; without a cancel, an exception saying
            // "disk full" becomes the error.
            outcome->cancelled = token->isCancelled();
            outcome->error = outcome->cancelled ? QString() : QString::fromUtf8(error.what());
        }
        // Posted after the outcome is written, so the values are complete when finish() ends
        // exec().
        QMetaObject::invokeMethod(
            qApp,
            [guard] {
                if (guard)
                    guard->finish();
            },
            Qt::QueuedConnection);
    }).detach();
    dialog.exec();
    if (token->isCancelled())
        manager.consumeUserCancelRequest(); // this cancel was the import's, not a run's
    return *outcome;
}

// Returns true only for a run that completed. A cancel or an error shows its notice on the dialog
// and leaves it open; a completed run closes it, even when single items were passed over, and the
// caller then reports the counts.
bool finishImportRun(QDialog *dialog, const ImportRunOutcome &outcome, const QString &failurePrefix,
                     const QStringList &problems, const QStringList &unreadableNotes) {
    if (outcome.cancelled) {
        transferNotice(dialog, QStringLiteral("Import canceled"), NoticeTone::warning);
        return false;
    }
    if (!outcome.error.isEmpty()) {
        transferNotice(dialog, failurePrefix + outcome.error, NoticeTone::error);
        return false;
    }
    // Read before the dialog closes, as the notices that follow are shown on the parent.
    QWidget *anchor = dialog->parentWidget();
    dialog->accept();
    if (!problems.isEmpty())
        transferNotice(anchor, itemsNotImportedText(problems), NoticeTone::warning, 6);
    // Values lost in decoding change what the table says: the notice stays until the user has read it.
    if (!unreadableNotes.isEmpty())
        transferNotice(anchor, unreadableNotes.join(QLatin1Char('\n')), NoticeTone::warning, 0);
    return true;
}

// Appends the row and returns both buttons unconnected, so the caller has to wire up their clicks.
// They are created without a parent and pass to the layout's widget when the row is added.
ImportDialogButtons addImportDialogButtons(QVBoxLayout *layout, const QString &importText,
                                           const QString &importObjectName, const QString &cancelObjectName) {
    auto *row = new QHBoxLayout;
    row->addStretch();
    ImportDialogButtons buttons{new QPushButton(QStringLiteral("Cancel")), new QPushButton(importText)};
    buttons.cancel->setObjectName(cancelObjectName);
    buttons.import->setObjectName(importObjectName);
    buttons.import->setDefault(true);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.import);
    layout->addLayout(row);
    return buttons;
}

} // namespace kto
