/*
 * Puts the questions of an ACL run to the user and turns the answers into plain return values.
 * GeneratedAclCodeDialog shows the script and remembers which button ended it; AclPageDialogs
 * implements the AclRunDialogs interface by showing that dialog, message boxes and a name prompt
 * over one parent widget. The boxes and dialogs built here block in exec() until they are
 * answered, so they can live on the stack. Two methods take an `ended` callback and poll it with a
 * timer, which lets them react when the run finishes while they are open.
 */
#include "acl/generated_acl_code_dialog.h"

#include "builder/flow_name_dialog.h"
#include "project/objects/project_object_ui.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

GeneratedAclCodeDialog::GeneratedAclCodeDialog(const QString &code, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("generatedAclCodeDialog"));
    setWindowTitle(QStringLiteral("Generated ACL Code"));
    setModal(true);
    if (parent) {
        const QSize window = parent->window()->size();
        // Multiplying before dividing matters in integer arithmetic: a window 1000 wide gives 8000
        // / 10 = 800, while 8 / 10 on its own would be 0.
        resize(window.width() * 8 / 10, window.height() * 8 / 10);
    } else {
        resize(900, 640);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Generated ACL Code"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    layout->addWidget(title);
    auto *text = new QPlainTextEdit(code);
    text->setObjectName(QStringLiteral("aclCode"));
    text->setReadOnly(true);
    // Read-only mode picks interaction flags of its own, so this call comes after it. Text can be
    // selected with mouse and keyboard but not edited.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    // Qt replaces a missing family without any error, so the installed families are checked first.
    // The fallback replaces the whole font object, which is why the pixel size is set only after
    // this step.
    if (!QFontDatabase::families().contains(mono.family()))
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    text->setFont(mono);
    text->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("aclCodeClose"));
    auto *save = new QPushButton(MaterialIcons::icon(QStringLiteral("save_as"), ThemeHelper::getOnPrimaryColor()),
                                 QStringLiteral("Save As ACL Script"));
    save->setObjectName(QStringLiteral("aclCodeSave"));
    auto *run = new QPushButton(MaterialIcons::icon(QStringLiteral("play_arrow"), ThemeHelper::getOnPrimaryColor()),
                                QStringLiteral("Run in ACL"));
    run->setObjectName(QStringLiteral("aclCodeRun"));
    run->setDefault(true);
    for (QPushButton *button : {close, save, run}) {
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 56);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Close leaves choice_ alone, so its initial value `close` is the answer. Escape and the
    // window's own close button end the same way.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        // The choice is stored before accept() ends the exec() in show(), which reads it right
        // afterwards.
        choice_ = AclCodeDialogChoice::saveAsScript;
        accept();
    });
    connect(run, &QPushButton::clicked, this, [this] {
        choice_ = AclCodeDialogChoice::runInAcl;
        accept();
    });
}

// The result of exec() is ignored because it can't tell saving from running: both accept. The
// answer is in choice_. Within this class the name also hides QWidget::show().
AclCodeDialogChoice GeneratedAclCodeDialog::show(QWidget *parent, const QString &code) {
    GeneratedAclCodeDialog dialog(code, parent);
    dialog.exec();
    return dialog.choice();
}

// The parent is only pointed to, not owned, and must outlive this object. `openSettings` may be
// empty; openAclSettings() then does nothing.
AclPageDialogs::AclPageDialogs(QWidget *parent, std::function<void()> openSettings)
    : parent_(parent), openSettings_(std::move(openSettings)) {}

bool AclPageDialogs::askGoToSettings(const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent_);
    box.addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    QPushButton *settings = box.addButton(QStringLiteral("Go to App Settings"), QMessageBox::AcceptRole);
    box.exec();
    // For buttons added by hand the result of exec() says little, so the clicked button is
    // compared by pointer, here and in the questions below. Anything but the settings button,
    // Escape included, gives false.
    return box.clickedButton() == settings;
}

bool AclPageDialogs::askContinueWhileAclRunning(const QString &process) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ACL Already Running"),
                    process + QStringLiteral(" is currently running. The flow script will be written to "
                                             "KTO_FlowScript.txt and run via TamsorScript.\n\nWould you like to "
                                             "continue anyway?"),
                    QMessageBox::NoButton, parent_);
    box.setObjectName(QStringLiteral("aclAlreadyRunningQuestion"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    // Enter, or a click meant for the question before, does not start a second ACL.
    box.setDefaultButton(cancel);
    // Escape and closing the window count as Cancel, so true comes only from Continue.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == go;
}

// Asks what to do about a run still going when the project or the program closes. `ended` may be
// empty, and the question then stays as first worded. The answer `wait` covers two cases: the user
// wants to wait, or the run ended meanwhile and the user confirmed the close. A later
// waitForAclRunEnd() with the same `ended` returns true at once in the second case.
AclRunningCloseChoice AclPageDialogs::askCloseWhileAclRuns(bool exiting, const QString &flowName,
                                                           const std::function<bool()> &ended) {
    const QString what = flowName.isEmpty()
                             ? QStringLiteral("ACL is still running.")
                             : QStringLiteral("ACL is still running the flow \"") + flowName + QStringLiteral("\".");
    // arg() applies to the literal alone, and `what` is joined on outside it. A flow named "%1"
    // therefore keeps its name in the text.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ACL Is Still Running"),
                    what + QStringLiteral(" Korvel does not stop it: ACL stopped midway leaves half-written data "
                                          "files.\n\nWait for ACL to finish before %1, or leave it running on its own? "
                                          "Its progress shows again when you open the project.")
                               .arg(exiting ? QStringLiteral("exiting") : QStringLiteral("closing the project")),
                    QMessageBox::NoButton, parent_);
    box.setObjectName(QStringLiteral("aclRunningCloseQuestion"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *leave = box.addButton(QStringLiteral("Leave ACL Running"), QMessageBox::DestructiveRole);
    QPushButton *wait = box.addButton(QStringLiteral("Wait for ACL"), QMessageBox::AcceptRole);
    // Enter picks waiting, the choice that keeps ACL under watch; Escape cancels the close
    // altogether.
    box.setDefaultButton(wait);
    box.setEscapeButton(cancel);
    // The run may end while the question is up: it then says so, and what is left to choose is the close.
    QTimer poll;
    // The lambda holds references to locals of this method. That works because the timer fires
    // only while exec() below runs the event loop, and the timer, declared after the box, is
    // destroyed before it.
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (!ended || !ended())
            return;
        // The wording changes once; further ticks would only set the same text again.
        poll.stop();
        box.setText((flowName.isEmpty() ? QStringLiteral("ACL has finished the run.")
                                        : QStringLiteral("ACL has finished the run of the flow \"") + flowName +
                                              QStringLiteral("\".")) +
                    (exiting ? QStringLiteral("\n\nExit now?") : QStringLiteral("\n\nClose the project now?")));
        box.setWindowTitle(QStringLiteral("ACL Has Finished"));
        // With the run over there is nothing to leave running, so two buttons remain. The `wait`
        // button is kept and relabelled, and still yields `wait` below.
        leave->hide();
        wait->setText(exiting ? QStringLiteral("Exit") : QStringLiteral("Close Project"));
    });
    poll.start(200);
    box.exec();
    if (box.clickedButton() == wait)
        return AclRunningCloseChoice::wait;
    if (box.clickedButton() == leave)
        return AclRunningCloseChoice::leaveRunning;
    // Reached by Cancel, by Escape and by closing the box.
    return AclRunningCloseChoice::cancel;
}

// Returns true once the run has ended and false when the user gives up waiting. Cancel ends only
// the wait and does nothing to the run. Unlike in askCloseWhileAclRuns(), `ended` must hold a
// function, since it is called without a check.
bool AclPageDialogs::waitForAclRunEnd(const std::function<bool()> &ended) {
    // Asking first avoids a dialog that would flash up and vanish for a run already over.
    if (ended())
        return true;
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("aclRunWaitDialog"));
    dialog.setWindowTitle(QStringLiteral("Waiting for ACL"));
    dialog.setModal(true);
    dialog.setMinimumWidth(380); // the line reads whole, not broken after a word or two
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *text = new QLabel(QStringLiteral("Waiting for ACL to finish the run\u2026"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QTimer poll;
    // Checked every 100 ms. accept() is called from here alone, so an accepted dialog means that
    // the run ended.
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (ended())
            dialog.accept();
    });
    poll.start(100);
    return dialog.exec() == QDialog::Accepted;
}

AclCodeDialogChoice AclPageDialogs::showGeneratedCode(const QString &code) {
    return GeneratedAclCodeDialog::show(parent_, code);
}

// The answer of the name dialog is passed on unchanged. Whether a script of that name exists is
// not looked at here; askOverwriteScript() is the separate question for that.
std::optional<QString> AclPageDialogs::askScriptName() {
    NamePrompt prompt;
    prompt.title = QStringLiteral("Save As Script");
    prompt.message = QStringLiteral("Enter a name for the script:");
    prompt.fieldLabel = QStringLiteral("Script Name");
    prompt.hint = QStringLiteral("Enter script name");
    return FlowNameDialog::ask(parent_, prompt, QStringLiteral("Save"));
}

bool AclPageDialogs::askOverwriteScript(const QString &name) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Script Already Exists"),
                    QStringLiteral("A script named \"") + name +
                        QStringLiteral("\" already exists. Do you want to overwrite it?"),
                    QMessageBox::NoButton, parent_);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    overwrite->setStyleSheet(
        QStringLiteral("background: %1; color: white;").arg(cssColor(ThemeHelper::getErrorColor())));
    box.setEscapeButton(cancel);
    box.exec();
    // Only a click on Overwrite gives true; Escape goes to Cancel.
    return box.clickedButton() == overwrite;
}

void AclPageDialogs::openAclSettings() {
    if (openSettings_)
        openSettings_();
}

} // namespace kto
