#pragma once

#include "wizards/odbc/odbc_wizard_state.h"

#include <QWidget>

namespace kto {

// The row of the wizard's five steps: done ones checked, the current one in bold, the ones not reached
// yet dimmed. It only shows; the steps change through Next and Back.
class OdbcWizardStepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit OdbcWizardStepIndicator(QWidget *parent = nullptr);

    void showSteps(OdbcWizardStep current, OdbcWizardStep furthest);
};

} // namespace kto
