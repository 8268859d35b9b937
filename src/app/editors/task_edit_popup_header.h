#pragma once

#include <QWidget>

namespace kto {

// The header every task editor dialog begins with: the type's icon, "<type> Task - " in bold and the
// task's title in italics, closed by a divider. A type name without a style shows "Unknown".
class TaskEditPopupHeader : public QWidget {
    Q_OBJECT
public:
    TaskEditPopupHeader(const QString &typeName, const QString &title, QWidget *parent = nullptr);
};

} // namespace kto
