#pragma once

#include "model/flow/workflow_validator.h"

#include <QDialog>

namespace kto {

// "Task Execution Order": one numbered row per task in the order the run takes them.
class ExecutionOrderDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExecutionOrderDialog(const QList<ExecutionOrderRow> &rows, QWidget *parent = nullptr);
};

} // namespace kto
