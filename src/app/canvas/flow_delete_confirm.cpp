#include "canvas/flow_delete_confirm.h"

#include "theme/theme_helper.h"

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
    QPalette red = remove->palette();
    red.setColor(QPalette::ButtonText, ThemeHelper::getErrorColor());
    remove->setPalette(red);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

} // namespace kto
