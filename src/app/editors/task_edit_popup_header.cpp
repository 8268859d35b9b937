#include "editors/task_edit_popup_header.h"

#include "canvas/task_type_icon.h"
#include "model/task/task_type_info.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

namespace {

bool isKnownTypeName(const QString &name) {
    const TaskType type = TaskTypeInfo::getTaskTypeFromString(name);
    return type != TaskType::openTable || name == QLatin1String("Open Table");
}

} // namespace

TaskEditPopupHeader::TaskEditPopupHeader(const QString &typeName, const QString &title, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("taskEditPopupHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("taskEditHeaderIcon"));
    QString displayName;
    if (isKnownTypeName(typeName)) {
        const TaskType type = TaskTypeInfo::getTaskTypeFromString(typeName);
        displayName = TaskTypeInfo::getStyle(type).name;
        icon->setPixmap(TaskTypeIcon::pixmap(type, 24));
    } else {
        displayName = QStringLiteral("Unknown");
        icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("error"), 24, QColor(0xF4, 0x43, 0x36)));
    }
    icon->setFixedSize(24, 24);
    auto *typeLabel = new QLabel(displayName + QStringLiteral(" Task - "));
    typeLabel->setObjectName(QStringLiteral("taskEditHeaderType"));
    QFont bold = typeLabel->font();
    bold.setPointSize(18);
    bold.setBold(true);
    typeLabel->setFont(bold);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("taskEditHeaderTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont italic = titleLabel->font();
    italic.setPointSize(16);
    italic.setItalic(true);
    titleLabel->setFont(italic);
    titleLabel->setMinimumWidth(0);
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel->setToolTip(title);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(typeLabel, 0, Qt::AlignVCenter);
    row->addWidget(titleLabel, 1, Qt::AlignVCenter);
    column->addLayout(row);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getPrimaryBorderColor().name()));
    column->addWidget(divider);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

} // namespace kto
