/*
 * Shows the ACL settings and stores them in two ways: the master switch at once, the other fields
 * together when the save button is pressed. The constructor builds the widgets, fills them from
 * settings_, connects them and then brings the hints, buttons and card into line. Until a save,
 * edits other than the switch live in the widgets and commentDetailLevel_. Stores go through the
 * replaceable `store`, and settings_ takes over what it returns. Detection runs in the background,
 * either quietly or with a progress dialog, while busy_ and detecting_ together decide which
 * buttons can be pressed.
 */
#include "acl/acl_settings_page.h"

#include "acl/acl_registry_detector.h"
#include "widgets/background_task.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "widgets/settings_page_frame.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <iostream>

namespace kto {

namespace {

// The label has no parent yet; it gets one, and with it an owner, from the layout it is added to.
// The same goes for the box made by titled().
QLabel *muted(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    return label;
}

QWidget *titled(const QString &title, const QString &subtitle) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *t = new QLabel(title);
    t->setStyleSheet(QStringLiteral("font-size: 15px;"));
    layout->addWidget(t);
    layout->addWidget(muted(subtitle));
    return box;
}

// The title doubles as object name, so the quit switch is found as "Quit ACL After Script
// Completion"; a caller that wants another name sets it afterwards, as for enabled_.
QCheckBox *switchRow(QVBoxLayout *column, const QString &title, const QString &subtitle) {
    auto *row = new QHBoxLayout;
    row->addWidget(titled(title, subtitle), 1);
    auto *toggle = new QCheckBox;
    toggle->setObjectName(title);
    toggle->setAccessibleName(title);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return toggle;
}

} // namespace

// Keeps a reference to `settings`, so the record must outlive the page.
AclSettingsPage::AclSettingsPage(AppSettings &settings, QWidget *parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("aclSettingsPage"));
    // Set here as a default that can be replaced once the page exists. The automatic search below
    // is queued, so it uses a replacement made before the event loop runs again.
    detect = [] { return AclRegistryDetector::detectAclInstallation(); };
    const SettingsPageFrame frame = buildSettingsPageFrame(
        this, QStringLiteral("ACL Settings"), QStringLiteral("aclSettingsBack"), [this] { emit finished(false); });
    QVBoxLayout *column = frame.column;

    enabled_ = switchRow(column, QStringLiteral("Develop for ACL Zivavador in this app"),
                         QStringLiteral("Turn on if you use ACL Zivavador here. You can then set aclwin.exe and script "
                                        "options. When off, ACL analytics settings stay hidden."));
    enabled_->setObjectName(QStringLiteral("aclEnabled"));

    card_ = new QFrame;
    card_->setObjectName(QStringLiteral("aclConfigurationCard"));
    // The rule names the card's id because QLabel is a QFrame too: a plain QFrame rule would draw
    // the border around the labels inside the card as well.
    card_->setStyleSheet(QStringLiteral("QFrame#aclConfigurationCard { border: 1px solid %1; border-radius: 8px; }")
                             .arg(cssColor(withOpacity(AppTheme::current().scheme.outline, 0.3))));
    auto *cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("ACL Configuration"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    cardLayout->addWidget(heading);
    cardLayout->addWidget(
        muted(QStringLiteral("Configure ACL-specific settings for script generation and execution.")));

    cardLayout->addWidget(new QLabel(QStringLiteral("ACL Executable Path:")));
    auto *pathRow = new QHBoxLayout;
    path_ = new QLineEdit;
    path_->setObjectName(QStringLiteral("aclPath"));
    path_->setPlaceholderText(QStringLiteral("Path to aclwin.exe"));
    pathValid_ = new QLabel;
    pathValid_->setPixmap(MaterialIcons::pixmap(QStringLiteral("check_circle"), 20, ThemeHelper::getSuccessColor()));
    autoDetect_ = new QPushButton(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getOnPrimaryColor()),
                                  QStringLiteral("Auto-Detect"));
    autoDetect_->setObjectName(QStringLiteral("aclAutoDetect"));
    auto *browse = new QPushButton(MaterialIcons::icon(QStringLiteral("folder"), ThemeHelper::getOnPrimaryColor()),
                                   QStringLiteral("Browse"));
    browse->setObjectName(QStringLiteral("aclBrowse"));
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(pathValid_);
    pathRow->addWidget(autoDetect_);
    pathRow->addWidget(browse);
    cardLayout->addLayout(pathRow);
    pathError_ = new QLabel;
    pathError_->setObjectName(QStringLiteral("aclPathError"));
    pathError_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    cardLayout->addWidget(pathError_);
    validLine_ = new QLabel(QStringLiteral("Valid ACL executable found"));
    validLine_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSuccessColor())));
    cardLayout->addWidget(validLine_);

    cardLayout->addWidget(new QLabel(QStringLiteral("When running scripts and flows:")));
    // The two radio buttons end up under the same parent, which makes them exclude each other;
    // reading scriptMode_ alone is therefore enough when saving.
    fullApp_ = new QRadioButton(QStringLiteral("Run full ACL application"));
    fullApp_->setObjectName(QStringLiteral("aclFullApplication"));
    scriptMode_ = new QRadioButton(QStringLiteral("ACL in script mode"));
    scriptMode_->setObjectName(QStringLiteral("aclScriptMode"));
    cardLayout->addWidget(fullApp_);
    cardLayout->addWidget(muted(QStringLiteral("Launches ACLWin.exe (GUI)")));
    cardLayout->addWidget(scriptMode_);
    cardLayout->addWidget(
        muted(QStringLiteral("Launches ACLScript.exe from the same folder \u2014 typically much faster (no "
                             "GUI). The ACL project must be fully closed first (no ACLWin/ACLScript "
                             "running).")));
    detailed_ = switchRow(cardLayout, QStringLiteral("Detailed Comments"),
                          QStringLiteral("Include detailed comments in generated scripts"));
    quit_ = switchRow(cardLayout, QStringLiteral("Quit ACL After Script Completion"),
                      QStringLiteral("Automatically close ACL when the generated script finishes running"));
    useHeader_ = switchRow(cardLayout, QStringLiteral("Use custom header"), QString());
    // The header text and its labels share one widget so that the switch above can hide them
    // together.
    headerBox_ = new QWidget;
    auto *headerLayout = new QVBoxLayout(headerBox_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new QLabel(QStringLiteral("Custom Header Text:")));
    headerLayout->addWidget(
        muted(QStringLiteral("Enter custom header text to be added at the start of the ACL script:")));
    header_ = new QPlainTextEdit;
    header_->setObjectName(QStringLiteral("aclCustomHeader"));
    header_->setPlaceholderText(QStringLiteral("Enter header text (supports multiple lines)"));
    header_->setFixedHeight(200);
    headerLayout->addWidget(header_);
    cardLayout->addWidget(headerBox_);
    column->addWidget(card_);

    // The button sits outside the card, in a widget of its own rather than a bare layout, so that
    // refreshCard() can hide it along with the card.
    saveRow_ = new QWidget;
    auto *saveLayout = new QHBoxLayout(saveRow_);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->addStretch();
    save_ = new QPushButton;
    save_->setObjectName(QStringLiteral("aclSaveSettings"));
    save_->setDefault(true);
    saveLayout->addWidget(save_);
    column->addWidget(saveRow_);
    column->addStretch();

    // Filled before the signals are connected, so the stored values do not pass for user edits.
    // The states that slots would otherwise set are brought up to date by the calls after the
    // connections.
    loadFromSettings();
    connect(path_, &QLineEdit::textChanged, this, &AclSettingsPage::validatePath);
    connect(autoDetect_, &QPushButton::clicked, this, &AclSettingsPage::autoDetectExecutable);
    connect(browse, &QPushButton::clicked, this, &AclSettingsPage::browseForExecutable);
    connect(enabled_, &QCheckBox::toggled, this, &AclSettingsPage::onEnabledChanged);
    // The level changes only when the switch is toggled. A stored value other than "high" shows as
    // off and is saved back unchanged if the switch is left alone; switching on and off again
    // turns it into "low".
    connect(detailed_, &QCheckBox::toggled, this,
            [this](bool on) { commentDetailLevel_ = on ? QStringLiteral("high") : QStringLiteral("low"); });
    connect(useHeader_, &QCheckBox::toggled, headerBox_, &QWidget::setVisible);
    connect(save_, &QPushButton::clicked, this, &AclSettingsPage::saveSettings);
    validatePath();
    setBusy(false);
    refreshCard();
    // Searches by itself only when ACL is switched on and no path is stored. The queued call waits
    // for the event loop, so the constructor returns first.
    if (settings_.aclRaruzazizEnabled && settings_.aclExecutablePath.value_or(QString()).isEmpty())
        QMetaObject::invokeMethod(this, &AclSettingsPage::autoDetectOnLoad, Qt::QueuedConnection);
}

// Blocks until the page is finished or the dialog is closed. The page belongs to the local dialog
// and goes away with it, which is why the success notice is shown on the parent.
bool AclSettingsPage::open(QWidget *parent, AppSettings &settings) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("ACL Settings"));
    if (parent)
        dialog.resize(parent->window()->size());
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new AclSettingsPage(settings, &dialog);
    layout->addWidget(page);
    bool saved = false;
    // The back button sends false and a successful save sends true. Closing the dialog in another
    // way sends nothing, and `saved` keeps its initial false.
    connect(page, &AclSettingsPage::finished, &dialog, [&](bool ok) {
        saved = ok;
        dialog.done(ok ? QDialog::Accepted : QDialog::Rejected);
    });
    dialog.exec();
    if (saved && parent)
        Notice::show(parent, QStringLiteral("ACL settings saved successfully"), ThemeHelper::getSuccessColor(), 4000);
    return saved;
}

void AclSettingsPage::loadFromSettings() {
    // While signals are blocked, filling these widgets cannot run slots tied to them; for enabled_
    // that slot would write to the settings file.
    const QSignalBlocker blockPath(path_), blockHeader(header_), blockEnabled(enabled_), blockDetailed(detailed_);
    path_->setText(settings_.aclExecutablePath.value_or(QString()));
    header_->setPlainText(settings_.customHeader.value_or(QString()));
    commentDetailLevel_ = settings_.commentDetailLevel;
    detailed_->setChecked(commentDetailLevel_ == QLatin1String("high"));
    quit_->setChecked(settings_.quitAclAfterScript);
    (settings_.aclRunInScriptMode ? scriptMode_ : fullApp_)->setChecked(true);
    useHeader_->setChecked(settings_.useCustomHeader);
    // Set directly, because a new check box is already off: setChecked(false) changes nothing and
    // emits no toggled signal that could hide the box.
    headerBox_->setVisible(settings_.useCustomHeader);
    enabled_->setChecked(settings_.aclRaruzazizEnabled);
}

// Visibility follows settings_ and not the check box, so callers must update settings_ first.
void AclSettingsPage::refreshCard() {
    card_->setVisible(settings_.aclRaruzazizEnabled);
    saveRow_->setVisible(settings_.aclRaruzazizEnabled);
}

// Runs on every change of the path text. A folder fails the file test given to validateAclPath.
// The outcome steers the hints on the page; saveSettings() does not ask for it.
void AclSettingsPage::validatePath() {
    const AclPathValidation result =
        validateAclPath(path_->text(), [](const QString &p) { return QFileInfo(p).isFile(); });
    pathValid = result.valid;
    pathError_->setText(result.error.value_or(QString()));
    pathError_->setVisible(result.error.has_value());
    pathValid_->setVisible(result.valid);
    validLine_->setVisible(result.valid);
}

// The quiet search: no progress dialog, no question and no message when it fails or finds nothing.
// It does not set busy_, so the settings can be saved meanwhile.
void AclSettingsPage::autoDetectOnLoad() {
    setDetecting(true);
    // The outer optional is empty when the search itself failed, the inner one when it ran but
    // found no installation.
    runInBackground<std::optional<QString>>(this, detect,
                                            [this](std::optional<std::optional<QString>> found, const QString &) {
                                                setDetecting(false);
                                                // A path the user gave meanwhile stays.
                                                if (found && *found && path_->text().isEmpty()) {
                                                    // The path goes into the field alone; it reaches the
                                                    // settings file with the next "Save ACL Settings".
                                                    path_->setText(**found);
                                                    validatePath();
                                                }
                                            });
}

// The button needs both flags off, and setBusy() tests the same pair, so the two states may end in
// either order. After a manual search, setDetecting(false) leaves the button disabled because
// busy_ is still true; the later setBusy(false) enables it.
void AclSettingsPage::setDetecting(bool detecting) {
    detecting_ = detecting;
    autoDetect_->setEnabled(!detecting && !busy_);
    autoDetect_->setText(detecting ? QStringLiteral("Detecting\u2026") : QStringLiteral("Auto-Detect"));
}

void AclSettingsPage::setBusy(bool busy) {
    busy_ = busy;
    autoDetect_->setEnabled(!busy && !detecting_);
    save_->setEnabled(!busy);
    save_->setText(busy ? QStringLiteral("Saving...") : QStringLiteral("Save ACL Settings"));
    save_->setIcon(busy ? QIcon() : MaterialIcons::icon(QStringLiteral("save"), ThemeHelper::getOnPrimaryColor()));
}

// The search started by the user: it sets both flags, so saving is held back as well, and it
// reports each outcome.
void AclSettingsPage::autoDetectExecutable() {
    if (detecting_)
        return;
    setBusy(true);
    setDetecting(true);
    // The search runs system queries that may take seconds each: the window goes on answering meanwhile.
    auto *progress =
        new QProgressDialog(QStringLiteral("Detecting ACL Zivavador installation..."), QString(), 0, 0, this);
    progress->setObjectName(QStringLiteral("aclDetectProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    // With the range 0 to 0 the bar shows activity without a percentage, and a minimum duration of
    // 0 drops Qt's usual wait before the dialog appears.
    progress->setMinimumDuration(0);
    progress->show();
    runInBackground<std::optional<QString>>(
        this, detect, [this, progress](std::optional<std::optional<QString>> result, const QString &error) {
            // Closed before a result is shown, so that the window-modal progress dialog does not
            // stand in front of the message. Being a child of the page, it would otherwise live as
            // long as the page does.
            progress->close();
            progress->deleteLater();
            setDetecting(false);
            if (!result) {
                Notice::show(this, QStringLiteral("Error detecting ACL installation: ") + error,
                             ThemeHelper::getErrorColor());
                setBusy(false);
                return;
            }
            // The message box inside blocks until it is answered, so busy_ stays set and the Save
            // button disabled until the user has decided.
            showDetected(*result);
            setBusy(false);
        });
}

void AclSettingsPage::showDetected(const std::optional<QString> &found) {
    if (!found) {
        QMessageBox::information(
            this, QStringLiteral("ACL Zivavador Not Found"),
            QStringLiteral("We couldn't automatically detect ACL Zivavador installation. Please use "
                           "the Browse button to manually select the aclwin.exe file."));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ACL Zivavador Detected"),
                    QStringLiteral("We found ACL Zivavador installed at:"), QMessageBox::NoButton, this);
    // The <pre> tag makes this rich text, so the path is escaped; an & in a folder name then shows
    // as typed.
    box.setInformativeText(QStringLiteral("<pre>") + found->toHtmlEscaped() +
                           QStringLiteral("</pre>Would you like to use this path?"));
    box.addButton(QStringLiteral("No, Browse Manually"), QMessageBox::RejectRole);
    QPushButton *yes = box.addButton(QStringLiteral("Yes, Use This Path"), QMessageBox::AcceptRole);
    box.exec();
    // Any other answer, including closing the box, leaves the path field as it was.
    if (box.clickedButton() == yes) {
        path_->setText(*found);
        validatePath();
        Notice::show(this, QStringLiteral("ACL executable path set successfully!"), ThemeHelper::getSuccessColor());
    }
}

void AclSettingsPage::browseForExecutable() {
    const QString file = FileDialogs::openFileName(this, QStringLiteral("Select ACL Executable (aclwin.exe)"), {},
                                                   QStringLiteral("Programs (*.exe)"));
    // An empty name means that nothing was picked, and the present path stays.
    if (file.isEmpty())
        return;
    path_->setText(file);
    validatePath();
}

// Stores the switch at once. The new value goes into settings_ first so that the card appears or
// disappears immediately, and it is taken back if the store fails.
void AclSettingsPage::onEnabledChanged(bool on) {
    const bool before = settings_.aclRaruzazizEnabled;
    settings_.aclRaruzazizEnabled = on;
    refreshCard();
    // The change touches this one field, so edits waiting in the rest of the card are not written
    // along with it.
    const std::optional<AppSettings> stored = store([on](AppSettings &s) { s.aclRaruzazizEnabled = on; });
    if (!stored) {
        settings_.aclRaruzazizEnabled = before;
        // Without the blocker, setting the box back would call this method again and start a
        // second store.
        const QSignalBlocker block(enabled_);
        enabled_->setChecked(before);
        refreshCard();
        Notice::show(this, QStringLiteral("Could not save ACL preference"), ThemeHelper::getErrorColor());
        return;
    }
    // Takes over the whole stored record. The widgets are not refilled, so text typed but not yet
    // saved stays on screen.
    settings_ = *stored;
    // Looks at the stored path, not the field. If the user has typed a path without saving it, the
    // search still runs, but its result is dropped.
    if (on && settings_.aclExecutablePath.value_or(QString()).isEmpty())
        autoDetectOnLoad();
}

// Leaves out aclRaruzazizEnabled, which onEnabledChanged() already keeps current in settings_.
void AclSettingsPage::applyToSettings() {
    settings_.aclExecutablePath = path_->text();
    settings_.commentDetailLevel = commentDetailLevel_;
    settings_.quitAclAfterScript = quit_->isChecked();
    settings_.aclRunInScriptMode = scriptMode_->isChecked();
    settings_.useCustomHeader = useHeader_->isChecked();
    settings_.customHeader = header_->toPlainText();
}

void AclSettingsPage::saveSettings() {
    setBusy(true);
    applyToSettings();
    // The edits are captured as a copy and carried over field by field into the record that
    // `store` supplies. If another setting was changed in the file since this page opened, it
    // keeps its newer value, where copying the whole record would put the old one back.
    const std::optional<AppSettings> stored = store([edited = settings_](AppSettings &s) {
        s.aclRaruzazizEnabled = edited.aclRaruzazizEnabled;
        s.aclExecutablePath = edited.aclExecutablePath;
        s.commentDetailLevel = edited.commentDetailLevel;
        s.quitAclAfterScript = edited.quitAclAfterScript;
        s.aclRunInScriptMode = edited.aclRunInScriptMode;
        s.useCustomHeader = edited.useCustomHeader;
        s.customHeader = edited.customHeader;
    });
    setBusy(false);
    if (stored) {
        settings_ = *stored;
        // Comes last because open() answers it by ending the dialog. After a failed store it is
        // not sent, and the page stays open with the edits for another try.
        emit finished(true);
    } else {
        Notice::show(this, QStringLiteral("Failed to save ACL settings"), ThemeHelper::getErrorColor(), 4000);
    }
}

} // namespace kto
