/*
 * Builds the parts an import wizard page shares and keeps the state of its one running import. The
 * page's constructor adds the parts in turn to one vertical layout, or to the stacked body once
 * there is one, so the order of the calls is the order on screen. A press of the primary button
 * enters runImport, which asks replacingAgreed; that answers false while a look-up and perhaps a
 * question run, then calls runImport again. The run itself goes from beginImport to endImport,
 * sharing a stop flag that cancelImport sets.
 */
#include "wizards/import_wizard_frame.h"

#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "widgets/file_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace kto {

ImportWizardFrame::ImportWizardFrame(DuckDbManager &manager, const QString &objectName, QWidget *parent)
    : QDialog(parent), manager_(manager) {
    setObjectName(objectName);
    setWindowFlag(Qt::Window);
    prepareImportWizardWindow(this, parent);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The page's own parts take their colours when they are drawn: shown again, they take the new theme's.
    ThemeNotifier::follow(this, [this] { refresh(); });
}

ImportWizardFrame::~ImportWizardFrame() = default;

void ImportWizardFrame::useFileDialog(const QString &caption, const QString &filter) {
    picker_ = [caption, filter](QWidget *owner) {
        return FileDialogs::openFileName(owner, caption, QString(), filter);
    };
}

QString ImportWizardFrame::askForFile() { return picker_ ? picker_(this) : QString(); }

ImportTitleBar ImportWizardFrame::addTitleBar(const QString &folderTooltip, const std::function<void()> &pick) {
    const ImportTitleBar bar = importTitleBar(this);
    title_ = bar.title;
    if (!folderTooltip.isEmpty()) {
        titleFolder_ = importFolderButton(folderTooltip, bar.bar);
        titleFolder_->setProperty("onAppBar", true);
        // The lambda holds its own copy of `pick`, since the reference may be to a temporary that
        // is gone before the first click.
        connect(titleFolder_, &QToolButton::clicked, this, [pick] { pick(); });
        bar.layout->addWidget(titleFolder_);
    }
    layout_->addWidget(bar.bar);
    return bar;
}

QStackedWidget *ImportWizardFrame::addBody() {
    body_ = new QStackedWidget(this);
    layout_->addWidget(body_, 1);
    return body_;
}

ImportSplitPanes *ImportWizardFrame::addPanes(QWidget *left, QWidget *right, const QMargins &margins) {
    paneArea_ = new QWidget;
    auto *paneLayout = new QVBoxLayout(paneArea_);
    paneLayout->setContentsMargins(margins);
    panes_ = new ImportSplitPanes(left, right);
    paneLayout->addWidget(panes_);
    // Whether addBody ran before this call decides where the panes go, and showPanes needs them in
    // the body.
    if (body_)
        body_->addWidget(paneArea_);
    else
        layout_->addWidget(paneArea_, 1);
    return panes_;
}

ImportLocalFileMissingPanel *ImportWizardFrame::addMissingPanel(const std::function<void()> &pick) {
    missing_ = new ImportLocalFileMissingPanel;
    connect(missing_, &ImportLocalFileMissingPanel::chooseAnotherRequested, this, [pick] { pick(); });
    body_->addWidget(missing_);
    return missing_;
}

ImportWizardFooter *ImportWizardFrame::addFooter(bool saveMode) {
    footer_ = new ImportWizardFooter(saveMode, this);
    footer_->setProgressSource([this] { return manager_.statementProgress(); });
    connect(footer_, &ImportWizardFooter::primaryClicked, this, &ImportWizardFrame::runImport);
    connect(footer_, &ImportWizardFooter::closeClicked, this, &ImportWizardFrame::reject);
    connect(footer_, &ImportWizardFooter::cancelClicked, this, &ImportWizardFrame::cancelImport);
    layout_->addWidget(footer_);
    return footer_;
}

// The label's own text may be cut with an ellipsis, so the whole title is read from its tooltip.
QString ImportWizardFrame::titleText() const { return title_->toolTip(); }

bool ImportWizardFrame::showsMissingPanel() const { return body_ && body_->currentWidget() == missing_; }

void ImportWizardFrame::setTitle(const QString &title) {
    setImportElidedText(title_, title);
    setWindowTitle(title);
}

void ImportWizardFrame::showFileChoice(bool hasFile, const QString &name, bool loading, QLabel *fileName,
                                       QToolButton *fileFolder) {
    // Needs a title bar added with a folder tooltip, as without one there is no title folder
    // button to set.
    setImportFolderButtonAlert(titleFolder_, !hasFile);
    setImportFolderButtonAlert(fileFolder, !hasFile);
    titleFolder_->setEnabled(!loading);
    fileFolder->setEnabled(!loading);
    if (hasFile) {
        fileName->setText(name);
        fileName->setStyleSheet(QString());
    } else {
        fileName->setText(QStringLiteral("No file selected"));
        fileName->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold;").arg(AppTheme::current().scheme.error.name()));
    }
}

void ImportWizardFrame::showMissingPanel(const ImportLocalFileMissingInfo &info) {
    missing_->setInfo(info);
    body_->setCurrentWidget(missing_);
    footer_->hide();
}

void ImportWizardFrame::showPanes() {
    body_->setCurrentWidget(paneArea_);
    footer_->show();
}

bool ImportWizardFrame::replacingAgreed(const QString &projectPath, const QString &name) {
    // An agreement serves one start. For "sales" the first call returns false, the callback below
    // stores "sales" and calls runImport, and this second call returns true and clears it, so a
    // later import asks anew.
    if (replaceAgreedFor_ == name) {
        replaceAgreedFor_.reset();
        return true;
    }
    // An agreement given for another name must not carry over to this one.
    replaceAgreedFor_.reset();
    // A second start during the look-up would otherwise set off another look-up and another
    // question.
    if (lookingUpTable_)
        return false;
    lookingUpTable_ = true;
    lookUpCancelled_ = false;
    refresh();
    whenProjectTableMayBeReplaced(
        this, manager_, projectPath, name,
        [this, name](bool agreed) {
            // A cancel made during the look-up outweighs the answer, even when the table may be
            // replaced. The exchange also clears the flag, so it counts once.
            if (std::exchange(lookUpCancelled_, false)) {
                refresh();
                showImportFailure(this, true, {}, replacedTable_);
                emit importFinished();
                return;
            }
            if (!agreed) {
                refresh();
                return;
            }
            // Stored before the restart, because runImport comes back through replacingAgreed and
            // looks for it there.
            replaceAgreedFor_ = name;
            runImport();
        },
        [this, name](bool exists) {
            // Kept for the message of a cancelled import, which names the table left as it was.
            // The look-up flag falls before the refresh, so the page no longer counts as importing
            // while the question is open.
            replacedTable_ = exists ? name : QString();
            lookingUpTable_ = false;
            refresh();
        });
    return false;
}

std::shared_ptr<std::atomic<bool>> ImportWizardFrame::beginImport() {
    importing_ = true;
    // Each run gets a flag of its own, so stopping one run cannot stop the next, and work that
    // still holds an old flag keeps it alive.
    stopRequested_ = std::make_shared<std::atomic<bool>>(false);
    return stopRequested_;
}

void ImportWizardFrame::cancelImport() {
    // Cancel while the table is looked up: the import does not start.
    if (lookingUpTable_)
        lookUpCancelled_ = true;
    if (!importing_ || !stopRequested_)
        return;
    // Set before the engine is interrupted, so work that wakes from a broken-off statement already
    // finds the stop, and endImport words the outcome as a cancel.
    stopRequested_->store(true);
    manager_.cancelActiveOperation();
}

void ImportWizardFrame::reject() {
    if (importing_)
        return;
    QDialog::reject();
}

} // namespace kto
