/*
 * Builds the row and hands back both the layout and, through the last parameter, the action
 * button. That pointer is written unconditionally, so it must not be null. The caller puts the row
 * into a layout, which gives the buttons their parent.
 */
#include "widgets/dialog_button_row.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace kto {

QHBoxLayout *cancelAndActionRow(QDialog *dialog, const QString &actionLabel, const QString &actionObjectName,
                                bool actionIsDefault, QPushButton **action) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default from the start; left so, Enter could press Cancel.
    cancel->setAutoDefault(false);
    auto *button = new QPushButton(actionLabel);
    button->setObjectName(actionObjectName);
    if (actionIsDefault)
        button->setDefault(true);
    else
        button->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(button);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    *action = button;
    return row;
}

} // namespace kto
