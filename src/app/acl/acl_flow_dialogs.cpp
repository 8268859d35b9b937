/*
 * Runs the rename, duplicate, delete and properties actions for one ACL flow. The three that
 * change the project take its path from the controller's session, ask the user, hand the change to
 * AclFlowOperations and show the notice it returns. A green notice is the sign of success, and on
 * it the controller is told what became of the flow or reads the project again. The properties
 * action takes the path directly, changes nothing and opens a window that outlives the call.
 */
#include "acl/acl_flow_dialogs.h"

#include "acl/acl_flow_operations.h"
#include "acl/acl_project_parser.h"
#include "builder/builder_controller.h"
#include "builder/builder_frame_dialogs.h"
#include "builder/flow_name_dialog.h"
#include "project/objects/project_object_ui.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Red leaves the switch and shares the final return, so a value outside the enum also gets the
// error colour.
QColor noticeColour(AclNoticeColour colour) {
    switch (colour) {
    case AclNoticeColour::green: return ThemeHelper::getSuccessColor();
    case AclNoticeColour::orange: return ThemeHelper::getWarningColor();
    case AclNoticeColour::red: break;
    }
    return ThemeHelper::getErrorColor();
}

void show(QWidget *parent, const AclFlowNotice &notice) {
    Notice::show(parent, notice.text, noticeColour(notice.colour), 4000);
}

// A session without an ACL project gives an empty string, which callers pass to noProjectNotice
// before doing anything else.
QString projectOf(BuilderController &controller) { return controller.session().aclProjectPath.value_or(QString()); }

// The name question of rename and duplicate, with the project's flow names checked under the field.
std::optional<QString> askFlowName(QWidget *parent, const QString &title, const QString &label, const QString &initial,
                                   const QString &hint, const QString &acceptText, const QStringList &flowNames,
                                   const std::optional<QString> &current) {
    // The check captures its own copies of the names and the current name, so it doesn't depend on
    // the caller's variables. Rename passes the flow's present name as current, while duplicate
    // passes nullopt because no flow is being replaced. A cancelled question comes back as
    // nullopt.
    return FlowNameDialog::ask(parent, {title, {}, label, initial, hint}, acceptText,
                               [flowNames, current](const QString &name) {
                                   return AclFlowOperations::flowNameError(name, flowNames, current);
                               });
}

} // namespace

// The field starts with the present name. Leaving the dialog without an answer changes nothing and
// shows no notice.
void AclFlowDialogs::renameFlow(QWidget *parent, BuilderController &controller, const QString &flowName) {
    const QString project = projectOf(controller);
    if (const auto refusal = AclFlowOperations::noProjectNotice(project, QStringLiteral("No ACL project is open.")))
        return show(parent, *refusal);
    const std::optional<QString> typed =
        askFlowName(parent, QStringLiteral("Rename Flow"), QStringLiteral("New Flow Name"), flowName, {},
                    QStringLiteral("Rename"), AclProjectParser::getFlowNames(project), flowName);
    if (!typed)
        return;
    const AclFlowNotice notice = AclFlowOperations::renameFlow(project, flowName, *typed);
    // Read again whatever the outcome, and before aclFlowRenamed, so the controller hears of the
    // new name with the project's data already reloaded.
    controller.loadAclProjectData();
    // Only a successful rename may move the controller to the new name; after a refusal the flow
    // still has its old one.
    if (notice.colour == AclNoticeColour::green)
        controller.aclFlowRenamed(flowName, *typed);
    show(parent, notice);
}

void AclFlowDialogs::duplicateFlow(QWidget *parent, BuilderController &controller, const QString &flowName) {
    const QString project = projectOf(controller);
    if (const auto refusal = AclFlowOperations::noProjectNotice(project, QStringLiteral("No ACL project is open"),
                                                                AclNoticeColour::orange))
        return show(parent, *refusal);
    // Checked before the name is asked, so the user isn't made to type a name for a flow that
    // can't be read.
    if (!AclProjectParser::getFlowJson(project, flowName))
        return show(parent,
                    {QStringLiteral("Could not read flow \"") + flowName + QLatin1Char('"'), AclNoticeColour::red});
    // One list serves both the proposed name and the check under the field, so the two agree on
    // which names are taken.
    const QStringList names = AclProjectParser::getFlowNames(project);
    const std::optional<QString> typed =
        askFlowName(parent, QStringLiteral("Duplicate Flow"), QStringLiteral("Flow Name"),
                    AclFlowOperations::proposeDuplicateName(flowName, names), QStringLiteral("Enter flow name"),
                    QStringLiteral("Create Duplicate"), names, std::nullopt);
    if (!typed)
        return;
    const AclFlowNotice notice = AclFlowOperations::duplicateFlow(project, flowName, *typed);
    // A failed duplicate leaves the lists as they are; only success reads the project again.
    if (notice.colour == AclNoticeColour::green)
        controller.loadAclProjectData();
    show(parent, notice);
}

void AclFlowDialogs::deleteFlow(QWidget *parent, BuilderController &controller, const QString &flowName) {
    const QString project = projectOf(controller);
    if (const auto refusal = AclFlowOperations::noProjectNotice(project, QStringLiteral("No ACL project is open.")))
        return show(parent, *refusal);
    if (!BuilderFrameDialogs::confirmDelete(parent, QStringLiteral("Delete Flow"),
                                            QStringLiteral("Are you sure you want to delete the flow \"") + flowName +
                                                QStringLiteral("\"?\n\nThis action cannot be undone.")))
        return;
    const AclFlowNotice notice = AclFlowOperations::deleteFlow(project, flowName);
    // The controller is told of the deletion before the project is read again, the reverse of the
    // order in renameFlow. The reload itself follows a failed delete too.
    if (notice.colour == AclNoticeColour::green)
        controller.aclFlowDeleted(flowName);
    controller.loadAclProjectData();
    show(parent, notice);
}

void AclFlowDialogs::showFlowProperties(QWidget *parent, const QString &projectPath, const QString &flowName) {
    if (const auto refusal = AclFlowOperations::noProjectNotice(projectPath, QStringLiteral("No ACL project is open.")))
        return show(parent, *refusal);
    QString text;
    // Reading, decoding and formatting all happen before any widget is made, so an exception from
    // them ends in a notice and no half-built window.
    try {
        const std::optional<QString> stored = AclProjectParser::getFlowJson(projectPath, flowName);
        if (!stored)
            return show(parent, {QStringLiteral("Flow not found"), AclNoticeColour::red});
        text = AclFlowOperations::flowPropertiesText(flowName, AclProjectParser::decodeFlowJsonString(*stored));
    } catch (const std::exception &error) {
        return show(parent, {QStringLiteral("Error loading flow properties: ") + QString::fromUtf8(error.what()),
                             AclNoticeColour::red});
    }
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aclFlowPropertiesDialog"));
    // The dialog is shown without blocking and no one keeps the pointer, so closing it has to free
    // it along with its child widgets.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Flow Properties"));
    dialog->resize(420, 260);
    auto *layout = new QVBoxLayout(dialog);
    auto *lines = new QPlainTextEdit(text);
    lines->setObjectName(QStringLiteral("aclFlowProperties"));
    lines->setReadOnly(true);
    layout->addWidget(lines);
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    // The Close button has the reject role, so its click arrives as rejected; close() then
    // triggers the deletion set above.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->show();
}

} // namespace kto
