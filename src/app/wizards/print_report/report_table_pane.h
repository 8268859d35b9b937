#pragma once

#include "model/settings/app_mode.h"
#include "wizards/print_report/hover_pulse.h"

#include "importers/print_report/report_reader_controller.h"

#include <QWidget>

class QFrame;
class QStackedWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kto {

class ReportReaderController;

// The right pane of the reader: a card with the counts, the extracted table (a banner per section with its
// filters and their edit button, a heading per field with its edit button; pointing at a heading highlights
// its field on the report) and under it the mode's panel: in the Korvel mode the definition as
// JSON, which can be edited or pasted and applied; in the ACL mode the IMPORT PRINT command, whose FIELD
// clause of the pointed-at column pulses.
class ReportTablePane : public QWidget {
    Q_OBJECT
public:
    ReportTablePane(ReportReaderController &controller, AppMode mode, QWidget *parent = nullptr);
    // The table's first row holds the section banners, the second the field headings, the rest the data.
    static constexpr int kBannerRow = 0, kHeadingRow = 1, kFirstDataRow = 2;
    QTableWidget *table() const { return table_; }
    // The heading cell of a column (its edit button is kto_field_edit), and a section's banner (its edit
    // button kto_section_edit); none when not shown.
    QWidget *headingCell(int column) const;
    QWidget *banner(LineType section) const;
    // "Data lines: N | Fields: M".
    QLabel *countsLine() const { return summary_; }
    // True while the table stands in for nothing: no field is defined.
    bool showsEmptyState() const;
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
    void rebuildTable();
    QWidget *bannerWidget(LineType section, int fieldCount, int width);
    QWidget *headingWidget(const print_report::FieldDefinition &field, int fieldIndex, int width);
    void syncDefinition(bool force);
    void setDefinitionEdited(bool edited);
    void setDefinitionError(const QString &error);
    void highlightHoveredClause();

    ReportReaderController &controller_;
    AppMode mode_;
    QTableWidget *table_;
    QStackedWidget *stack_;
    QLabel *summary_;
    // What the table was last built from; a change of the hovered field alone keeps the table as it is.
    QList<print_report::FieldDefinition> shownFields_;
    QList<LineFilter> shownFilters_;
    QList<QStringList> shownRows_;
    bool built_ = false;
    QPlainTextEdit *definition_ = nullptr, *acl_ = nullptr;
    QLabel *aclFilterNote_ = nullptr; // what ACL makes of filters its command cannot write
    QFrame *definitionBox_ = nullptr;
    QPushButton *reset_ = nullptr, *apply_ = nullptr;
    QLabel *error_ = nullptr;
    bool definitionEdited_ = false;
    bool syncing_ = false;
    HoverPulse pulse_;
};

} // namespace kto
