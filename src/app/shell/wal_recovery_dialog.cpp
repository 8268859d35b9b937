#include "shell/wal_recovery_dialog.h"

#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "project/write_ahead_log_guard.h"
#include "shell/project_file_service.h"
#include "shell/project_format_rewrite_dialog.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

KtoWalRecoveryDialog::KtoWalRecoveryDialog(ProjectFileService &service, const QString &dbPath, const QString &errorText,
                                           QWidget *parent)
    : QDialog(parent), service_(service), dbPath_(dbPath) {
    setWindowTitle(QStringLiteral("Project open conflict"));
    setModal(true);
    const QString fileName = dbPath.mid(std::max(dbPath.lastIndexOf('/'), dbPath.lastIndexOf('\\')) + 1);
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    const auto text = [&](const QString &t, bool semiBold = false) {
        auto *label = new QLabel(t);
        label->setWordWrap(true);
        if (semiBold)
            label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        column->addWidget(label);
        return label;
    };
    const bool unjudged = WriteAheadLogReplay::isUnjudgedRefusal(errorText);
    if (unjudged) {
        // The refusal itself says what the log holds and why nothing can tell; the user decides.
        text(QStringLiteral("The write-ahead log (.wal) beside \"%1\" may not be this project's.").arg(fileName))
            ->setObjectName(QStringLiteral("walIntro"));
        // What it would make, without the refusal's account of what the open did: here the user is asked.
        QString findings = errorText.section(QLatin1Char('\n'), 0, 1);
        findings.remove(QStringLiteral(" It was not applied, and the project was not opened; nothing was changed."));
        text(findings)->setObjectName(QStringLiteral("walFindings"));
        text(QStringLiteral("Apply the log when it holds this project's own work, of a session that did not close. Set "
                            "it aside to open the project as it was last saved whole: the log is kept beside it, but "
                            "its work is not in the project."),
             true);
    } else {
        text(QStringLiteral("Could not open \"%1\" because Korvel Zivavador could not replay the write-ahead log "
                            "(.wal).")
                 .arg(fileName))
            ->setObjectName(QStringLiteral("walIntro"));
        text(QStringLiteral("This often happens when:"), true);
        text(QStringLiteral("• Two copies of the app had the same project open\n• The app closed unexpectedly while "
                            "saving\n• The .wal file was removed while another session still had the file open"));
        text(QStringLiteral("Recovery removes the conflicting .wal file and opens the last saved checkpoint inside "
                            "the .kto file. Work since that checkpoint may be lost."),
             true);
    }
    status_ = text(QString());
    status_->setObjectName(QStringLiteral("walStatus"));
    status_->setVisible(false);
    auto *details = new QToolButton;
    details->setText(QStringLiteral("Technical details"));
    details->setCheckable(true);
    details->setAutoRaise(true);
    details->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    details->setArrowType(Qt::RightArrow);
    column->addWidget(details);
    auto *errorView = new QPlainTextEdit(errorText);
    errorView->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(11);
    errorView->setFont(mono);
    errorView->setVisible(false);
    column->addWidget(errorView);
    connect(details, &QToolButton::toggled, this, [details, errorView](bool open) {
        errorView->setVisible(open);
        details->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto *buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setProperty("flat", true);
    recoverText_ = unjudged ? QStringLiteral("Set the log aside") : QStringLiteral("Recover project");
    recover_ = buttons->addButton(recoverText_, QDialogButtonBox::AcceptRole);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(recover_, &QPushButton::clicked, this, &KtoWalRecoveryDialog::recover);
    if (unjudged) {
        // Setting the log aside loses nothing (it stays beside the project); applying another file's log would mix
        // its work into this one: the safe answer is the one Enter gives.
        apply_ = buttons->addButton(QStringLiteral("Apply the log"), QDialogButtonBox::AcceptRole);
        apply_->setObjectName(QStringLiteral("walApply"));
        apply_->setProperty("flat", true);
        apply_->setAutoDefault(false);
        recover_->setDefault(true);
        connect(apply_, &QPushButton::clicked, this, &KtoWalRecoveryDialog::apply);
    }
    unjudged_ = unjudged;
    outer->addWidget(buttons);
    resize(560, 420);
}

QString KtoWalRecoveryDialog::statusMessage() const { return status_->text(); }

void KtoWalRecoveryDialog::setStatus(const QString &text, bool busy) {
    status_->setText(text);
    status_->setVisible(true);
    status_->setStyleSheet(QStringLiteral("color: %1;")
                               .arg(cssColor(busy ? ThemeHelper::getPrimaryColor() : ThemeHelper::getErrorColor())));
    cancel_->setEnabled(!busy);
    recover_->setEnabled(!busy);
    recover_->setText(busy ? QStringLiteral("…") : recoverText_);
    if (apply_)
        apply_->setEnabled(!busy);
    QApplication::processEvents(); // let the progress text show before the engine work
}

void KtoWalRecoveryDialog::recover() {
    setStatus(QStringLiteral("Closing connections and preparing recovery…"), true);
    try {
        service_.closeProject();
        if (unjudged_) {
            // Kept as a log that is not the project's is kept, by a run too, and said where.
            const QString notice = WriteAheadLogReplay::setAsideAsChosen(DuckDbManager::normalizePath(dbPath_));
            service_.retryOpenAfterWalRemoval(dbPath_);
            if (!notice.isEmpty() && parentWidget())
                Notice::show(parentWidget(), notice, ThemeHelper::getWarningColor(), 0);
            accept();
            return;
        }
        backupPath_ = service_.backupAndRemoveWal(dbPath_);
        setStatus(backupPath_ ? QStringLiteral("WAL backed up. Retrying open…")
                              : QStringLiteral("No WAL file found. Retrying open…"),
                  true);
        service_.retryOpenAfterWalRemoval(dbPath_);
        accept();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        service_.collectDiagnostics(dbPath_, QStringLiteral("recovery_failed"), error);
        setStatus(QStringLiteral("Recovery failed: ") + error +
                      QStringLiteral("\n\nClose every other copy of this app that may have the project open, then "
                                     "try again. If it still fails, restore from your own backup or contact support "
                                     "with the startup log."),
                  false);
    }
}

void KtoWalRecoveryDialog::apply() {
    setStatus(QStringLiteral("Applying the write-ahead log…"), true);
    try {
        service_.closeProject();
        WriteAheadLogReplay::applyAtNextOpen(DuckDbManager::normalizePath(dbPath_));
        service_.verifyProjectOpenable(dbPath_);
        accept();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        service_.collectDiagnostics(dbPath_, QStringLiteral("recovery_failed"), error);
        setStatus(QStringLiteral("The log could not be applied: ") + error, false);
    }
}

bool KtoWalRecoveryDialog::show(QWidget *context, ProjectFileService &service, const QString &dbPath,
                                const QString &errorText) {
    KtoWalRecoveryDialog dialog(service, dbPath, errorText, context);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// What the open did with the write-ahead log beside the project stays on screen until the user has read it.
void showOpenWarnings(ProjectFileService &service, QWidget *context) {
    for (const QString &warning : service.takeOpenWarnings())
        if (context)
            Notice::show(context, warning, ThemeHelper::getWarningColor(), 0);
}

} // namespace

bool verifyProjectOpenable(ProjectFileService &service, const QString &path, QWidget *context) {
    // A project of an older storage format is rewritten before it opens, with the window showing it, not inside
    // the open, which would hold the window still for as long as the rewrite takes.
    if (!ProjectFormatRewriteDialog::rewriteIfDue(service, path, context))
        return false;
    try {
        service.verifyProjectOpenable(path);
        showOpenWarnings(service, context);
        return true;
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        if (!context || !context->isVisible() || !KtoProjectOpenSupport::isWalReplayError(error))
            throw;
        const bool recovered = KtoWalRecoveryDialog::show(context, service, DuckDbManager::normalizePath(path), error);
        showOpenWarnings(service, context);
        return recovered;
    }
}

} // namespace kto
