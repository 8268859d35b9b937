/*
 * Edits one ACL project script in the workspace, and creates or duplicates scripts through a name
 * dialog. Text comes in through load(), which keeps the parent-folder line apart in folderLine_
 * and puts the rest in the text box; save() joins the two again and hands them to
 * AclProjectParser. The state in load_ decides whether typing and saving are allowed, so a failed
 * read cannot end in an overwrite. The two dialog functions write to the project directly and
 * leave refreshing to the caller's reload.
 */
#include "acl/acl_script_editor.h"

#include "acl/acl_project_parser.h"
#include "builder/builder_frame_dialogs.h"
#include "builder/flow_name_dialog.h"
#include "editors/script_load_problem_bar.h"
#include "project/objects/project_object_ui.h"
#include "platform/console.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// A one-field name dialog; `check` returns the error to show under the field, or none to accept.
std::optional<QString> askName(QWidget *parent, const QString &title, const QString &okText, const QString &proposal,
                               const FlowNameDialog::NameCheck &check) {
    // Both callers end quietly when no name comes back.
    return FlowNameDialog::ask(
        parent, {title, {}, QStringLiteral("Script Name"), proposal, QStringLiteral("Enter script name")}, okText,
        check);
}

} // namespace

// Builds the widgets and loads the script as the last step, since load() writes to both
// loadProblem_ and editor_. The loadStateChanged of this first load goes out before a caller can
// connect, so the creator has to ask canSave() itself.
AclScriptEditorInline::AclScriptEditorInline(const QString &scriptName, const QString &projectPath, QWidget *parent)
    : QWidget(parent), scriptName_(scriptName), projectPath_(projectPath) {
    setObjectName(QStringLiteral("aclScriptEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 12);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("code"), 22, ThemeHelper::getPrimaryColor()));
    header->addWidget(icon);
    // The bold tag makes the label rich text, so the name is escaped: a script called A<B would
    // otherwise be read as markup.
    auto *title = new QLabel(QStringLiteral("Edit ACL Script: <b>%1</b>").arg(scriptName.toHtmlEscaped()), this);
    title->setFont(AppTheme::font(TextRole::titleMedium));
    header->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &AclScriptEditorInline::closeRequested);
    header->addWidget(close);
    layout->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    loadProblem_ = new ScriptLoadProblemBar(
        QStringLiteral("aclScript"), [this] { load(); }, this);
    layout->addWidget(loadProblem_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("aclScriptText"));
    editor_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    editor_->setFont(mono);
    editor_->setPlaceholderText(QStringLiteral("Enter your ACL script code here..."));
    layout->addWidget(editor_, 1);
    // Reports the first edit since the last load or save and stays silent for later ones: typing
    // "abc" into a freshly loaded script emits firstChange once, at the "a".
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (changed_ || applyingText_)
            return;
        changed_ = true;
        emit firstChange();
    });
    load();
}

// Runs from the constructor and again from the problem bar's callback. A failure leaves the text,
// folderLine_ and changed_ as they were.
void AclScriptEditorInline::load() {
    load_.begin();
    AclScriptLoad read;
    // An exception becomes read.error while read.edit stays unset, so it takes the same failure
    // branch as an error reported in the result.
    try {
        read = AclScriptText::loadForEditing(projectPath_, scriptName_);
    } catch (const std::exception &error) {
        read.error = QString::fromUtf8(error.what());
    }
    if (read.edit) {
        folderLine_ = read.edit->folderLine;
        // setPlainText emits textChanged before it returns; without this flag the loaded text
        // would count as the user's first edit.
        applyingText_ = true;
        editor_->setPlainText(read.edit->text);
        applyingText_ = false;
        changed_ = false;
        load_.succeed();
    } else {
        printLine(QStringLiteral("Could not read ACL script ") + scriptName_ + QStringLiteral(": ") + read.error);
        load_.fail(read.error);
    }
    loadProblem_->showError(load_.error());
    // Has to follow succeed() or fail(), because canSave() answers from the state they leave.
    editor_->setReadOnly(!load_.canSave());
    emit loadStateChanged();
}

QString AclScriptEditorInline::text() const { return editor_->toPlainText(); }

// folderLine_ dates from the last successful load; the text box never shows it.
QString AclScriptEditorInline::textForSaving() const { return AclScriptText::forSaving({text(), folderLine_}); }

// Each failure path returns before changed_ is cleared, so edits that did not reach the project
// still count as unsaved.
bool AclScriptEditorInline::save() {
    if (!load_.canSave()) {
        Notice::show(this, QStringLiteral("Error saving: the script has not been loaded"),
                     ThemeHelper::getErrorColor());
        return false;
    }
    bool unchanged = false;
    try {
        // saveScript reports through `unchanged` that there was nothing to write; that still
        // counts as a success and differs only in the notice.
        if (!AclProjectParser::saveScript(projectPath_, scriptName_, textForSaving(), &unchanged)) {
            Notice::show(this, QStringLiteral("Error saving script \"") + scriptName_ + QLatin1Char('"'),
                         ThemeHelper::getErrorColor());
            return false;
        }
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Error saving script: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return false;
    }
    Notice::show(this,
                 QStringLiteral("Script \"") + scriptName_ +
                     (unchanged ? QStringLiteral("\" has no changes to save: nothing was changed")
                                : QStringLiteral("\" saved successfully")),
                 ThemeHelper::getSuccessColor());
    // Cleared before saved() goes out, so a slot that asks hasChanges() gets false, and the next
    // edit emits firstChange again.
    changed_ = false;
    emit saved();
    return true;
}

void AclScriptDialogs::createNewScript(QWidget *parent, const QString &projectPath, const std::function<void()> &reload,
                                       const std::function<bool()> &mayLeave,
                                       const std::function<void(const QString &)> &openInEditor) {
    if (projectPath.trimmed().isEmpty()) {
        Notice::show(parent, QStringLiteral("No ACL project loaded"), ThemeHelper::getWarningColor());
        return;
    }
    // Enter and Create do nothing while the name is blank.
    const std::optional<QString> name =
        askName(parent, QStringLiteral("New Script"), QStringLiteral("Create"), {},
                [](const QString &typed) -> std::optional<QString> {
                    // An error that is present but empty blocks the dialog without showing words
                    // under the field; nullopt accepts the name.
                    return typed.trimmed().isEmpty() ? std::optional(QString()) : std::nullopt;
                });
    if (!name)
        return;
    try {
        // A taken name is refused after the dialog has closed, so the user starts the command
        // again; saving under it would replace the existing script.
        if (AclProjectParser::getScriptNames(projectPath).contains(*name)) {
            Notice::show(parent, QStringLiteral("Script \"") + *name + QStringLiteral("\" already exists"),
                         ThemeHelper::getWarningColor());
            return;
        }
        // Asked once the name is known to be free and before anything is written, so a refusal
        // leaves the project as it was.
        if (!mayLeave())
            return;
        if (!AclProjectParser::saveScript(projectPath, *name, QString::fromLatin1(AclScriptText::kNewScriptBody))) {
            Notice::show(parent, QStringLiteral("Failed to create script"), ThemeHelper::getErrorColor());
            return;
        }
        // The reload comes first, so the caller's view of the project already includes the new
        // script when the editor opens on it.
        reload();
        openInEditor(*name);
        Notice::show(parent, QStringLiteral("Script \"") + *name + QStringLiteral("\" created successfully"),
                     ThemeHelper::getSuccessColor());
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Error creating script: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

void AclScriptDialogs::duplicateScript(QWidget *parent, const QString &projectPath, const QString &scriptName,
                                       const std::function<void()> &reload) {
    if (projectPath.trimmed().isEmpty()) {
        Notice::show(parent, QStringLiteral("No ACL project is open"), ThemeHelper::getWarningColor());
        return;
    }
    try {
        // The source is read before the name is asked, so an unreadable script ends the command
        // without a pointless dialog.
        const std::optional<QString> body = AclProjectParser::getScriptContent(projectPath, scriptName);
        if (!body) {
            Notice::show(parent, QStringLiteral("Could not read script \"") + scriptName + QLatin1Char('"'),
                         ThemeHelper::getErrorColor());
            return;
        }
        const QStringList existing = AclProjectParser::getScriptNames(projectPath);
        // Unlike createNewScript, the names are checked inside the dialog, so a taken name can be
        // corrected on the spot. The check uses the list read just before the dialog opened.
        const std::optional<QString> name =
            askName(parent, QStringLiteral("Duplicate Script"), QStringLiteral("Create Duplicate"),
                    AclScriptText::duplicateNameProposal(scriptName, existing),
                    [&](const QString &typed) { return AclScriptText::duplicateNameError(typed, existing); });
        if (!name)
            return;
        // The body is passed on untouched, without the split and rejoin of the parent-folder line
        // that the editor does.
        if (!AclProjectParser::saveScript(projectPath, *name, *body)) {
            Notice::show(parent, QStringLiteral("Failed to duplicate script"), ThemeHelper::getErrorColor());
            return;
        }
        reload();
        Notice::show(parent, QStringLiteral("Script duplicated as \"") + *name + QLatin1Char('"'),
                     ThemeHelper::getSuccessColor());
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error duplicating script: ") + QString::fromUtf8(error.what()));
        Notice::show(parent, QStringLiteral("Error duplicating script: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

} // namespace kto
