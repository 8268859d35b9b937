#pragma once

#include "model/settings/app_mode.h"
#include "wizards/print_report/hover_pulse.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kto {

class ReportReaderController;

// The right pane of the reader: the extracted table (pointing at a column heading highlights its field on
// the report; a double click edits it) and under it the mode's panel: in the Korvel mode the definition as
// JSON, which can be edited or pasted and applied; in the ACL mode the IMPORT PRINT command, whose FIELD
// clause of the pointed-at column pulses.
class ReportTablePane : public QWidget {
    Q_OBJECT
public:
    ReportTablePane(ReportReaderController &controller, AppMode mode, QWidget *parent = nullptr);
    QTableWidget *table() const { return table_; }
    // The JSON editor (Korvel mode) and the ACL command (ACL mode); none outside their mode.
    QPlainTextEdit *definitionText() const { return definition_; }
    QPlainTextEdit *aclText() const { return acl_; }
    QPushButton *resetButton() const { return reset_; }
    QLabel *definitionError() const { return error_; }
    // Reads the edited definition into the controller (keeping the report shown); false, with the reason
    // under the editor, when it cannot be read.
    bool applyDefinition();
    // The editor back in step with the controller, unapplied edits dropped.
    void resetDefinition();
    // The hovered field's FIELD clause in the ACL command pulses with this.
    const HoverPulse &hoverPulse() const { return pulse_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *definitionPanel();
    QWidget *aclPanel();
    void refresh();
    void syncDefinition(bool force);
    void setDefinitionEdited(bool edited);
    void setDefinitionError(const QString &error);
    void highlightHoveredClause();

    ReportReaderController &controller_;
    AppMode mode_;
    QTableWidget *table_;
    QLabel *summary_;
    QPlainTextEdit *definition_ = nullptr, *acl_ = nullptr;
    QFrame *definitionBox_ = nullptr;
    QPushButton *reset_ = nullptr, *apply_ = nullptr;
    QLabel *error_ = nullptr;
    bool definitionEdited_ = false;
    bool syncing_ = false;
    HoverPulse pulse_;
};

} // namespace kto
