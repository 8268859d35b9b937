#pragma once

#include "model/settings/app_mode.h"
#include "wizards/print_report/hover_pulse.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kto {

class ReportReaderController;

// The right pane of the reader: the extracted table (pointing at a column heading highlights its field on
// the report; a double click edits it), the definition JSON, which can be edited and applied, and the
// ACL IMPORT PRINT command, both with a copy button.
class ReportTablePane : public QWidget {
    Q_OBJECT
public:
    ReportTablePane(ReportReaderController &controller, AppMode mode, QWidget *parent = nullptr);
    QTableWidget *table() const { return table_; }
    QPlainTextEdit *definitionText() const { return definition_; }
    QPlainTextEdit *aclText() const { return acl_; }
    QTabWidget *tabs() const { return tabs_; }
    // Reads the edited definition into the controller (keeping the report shown); false with a notice
    // when it cannot be read.
    bool applyDefinition();
    // The hovered field's FIELD clause in the ACL command pulses with this.
    const HoverPulse &hoverPulse() const { return pulse_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void highlightHoveredClause();
    ReportReaderController &controller_;
    AppMode mode_;
    QTabWidget *tabs_;
    QTableWidget *table_;
    QLabel *summary_;
    QPlainTextEdit *definition_, *acl_;
    QPushButton *apply_;
    bool definitionEdited_ = false;
    HoverPulse pulse_;
};

} // namespace kto
