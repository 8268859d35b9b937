#pragma once

#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

namespace kto {

class BuilderController;

// The context menu of a task tile: run from here, edit, view data, properties, enable or disable,
// duplicate, the loop commands and delete. Entries that cannot run now are struck through with the
// reason as their tooltip. The chosen entry runs after the menu has closed.
class TaskContextMenu {
public:
    static void show(QWidget *parent, BuilderController &controller, const QString &taskId, const QPoint &globalPos,
                     const std::function<void(const QString &)> &openEditor);
};

// The context menu of a loop frame's header: "Loop Settings" and "Remove Loop".
class FlowGroupContextMenu {
public:
    static void show(QWidget *parent, BuilderController &controller, const QString &groupId, const QPoint &globalPos);
};

} // namespace kto
