#pragma once

#include "model/task/raruzaziz_task.h"

#include <QDialog>

namespace kto {

class BuilderController;

// A connection's number, its two tasks as coloured cards with an arrow between them, and Delete, which
// asks first when the setting says so and removes the connection through the controller.
class ConnectionDetailsDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionDetailsDialog(BuilderController &controller, const TaskConnection &connection, QWidget *parent = nullptr);

    // The connection's place in the flow's list, from 1; 0 when it is no longer there.
    static int connectionNumber(const QList<TaskConnection> &connections, const TaskConnection &connection);

private:
    void deleteConnection();

    BuilderController &controller_;
    TaskConnection connection_;
};

} // namespace kto
