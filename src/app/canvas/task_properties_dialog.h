#pragma once

#include <QDialog>

namespace kto {

class RaruzazizTask;

// The read-only properties of a task: type, statuses, record counts, configuration and output fields.
class TaskPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TaskPropertiesDialog(const RaruzazizTask &task, QWidget *parent = nullptr);
};

} // namespace kto
