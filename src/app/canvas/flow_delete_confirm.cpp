/*
 * Asks the user to confirm a deletion in a modal message box and blocks until it is closed, unless
 * the caller's setting skips the question.
 */
#include "canvas/flow_delete_confirm.h"

#include "widgets/danger_button.h"

#include <QMessageBox>
#include <QPushButton>

namespace kto {

bool confirmFlowDeleteIfNeeded(QWidget *parent, bool confirmFlowDelete, const QString &message, const QString &title) {
    if (!confirmFlowDelete)
        return true;
    QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("flowDeleteConfirm"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    styleDangerButton(remove);
    // Cancel is the default and the escape button, so a stray Enter or Escape deletes nothing.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

} // namespace kto
