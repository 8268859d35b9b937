/*
 * Asks for one name in a modal dialog and hands back the trimmed text. ask() builds the dialog on
 * the stack, runs it and reads the name once it has closed. Confirming goes through tryAccept(),
 * which runs the caller's check first and the blank test second. The error label is filled by a
 * refused check and hidden by the next edit.
 */
#include "builder/flow_name_dialog.h"

#include "project/objects/project_object_ui.h"
#include "theme/theme_helper.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

FlowNameDialog::FlowNameDialog(const NamePrompt &prompt, const QString &acceptText, QWidget *parent, NameCheck check)
    : QDialog(parent), check_(std::move(check)) {
    setObjectName(QStringLiteral("flowNameDialog"));
    setWindowTitle(prompt.title);
    setModal(true);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    if (!prompt.message.isEmpty()) {
        layout->addWidget(new QLabel(prompt.message));
        layout->addSpacing(6);
    }
    auto *label = new QLabel(prompt.fieldLabel);
    field_ = new QLineEdit(prompt.initialText);
    field_->setObjectName(QStringLiteral("nameField"));
    field_->setPlaceholderText(prompt.hint);
    label->setBuddy(field_);
    layout->addWidget(label);
    layout->addWidget(field_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("nameError"));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);
    connect(field_, &QLineEdit::textChanged, error_, &QLabel::hide);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *accept = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("acceptButton"));
    accept->setDefault(true);
    layout->addWidget(buttons);
    // Both the button and Enter go through the blank-name check; a blank name leaves the dialog open.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, &FlowNameDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::returnPressed, this, &FlowNameDialog::tryAccept);
    field_->setFocus();
    field_->selectAll();
}

QString FlowNameDialog::name() const { return field_->text().trimmed(); }

void FlowNameDialog::tryAccept() {
    // The check also sees a blank name, so it can supply its own message for that case; returning
    // no value means it has no objection.
    if (check_) {
        if (const std::optional<QString> problem = check_(name())) {
            error_->setText(*problem);
            error_->setVisible(!problem->isEmpty()); // an empty problem only keeps the dialog open
            return;
        }
    }
    // Without an objection from a check, a name of spaces only trims to nothing here, and the
    // press has no visible effect.
    if (!name().isEmpty())
        accept();
}

std::optional<QString> FlowNameDialog::ask(QWidget *parent, const NamePrompt &prompt, const QString &acceptText,
                                           NameCheck check) {
    FlowNameDialog dialog(prompt, acceptText, parent, std::move(check));
    // exec() blocks in its own event loop until the dialog closes. The field outlives the closing
    // because the dialog is a local object, so name() can still be read afterwards.
    if (dialog.exec() != QDialog::Accepted || dialog.name().isEmpty())
        return std::nullopt;
    return dialog.name();
}

} // namespace kto
