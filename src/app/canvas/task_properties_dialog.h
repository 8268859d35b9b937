#pragma once

#include <QDialog>
#include <QString>

namespace kto {

class RaruzazizTask;

// The read-only properties of a task: type, statuses, record counts, configuration and output fields,
// and for a task a run failed at, what the run said.
class TaskPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TaskPropertiesDialog(const RaruzazizTask &task, QWidget *parent = nullptr, const QString &runError = {});
};

} // namespace kto
