#pragma once

#include "importers/print_report/report_reader_controller.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kto {

struct ReportTextSelection;

// "Mark as HEADER": the selected text becomes a filter of that kind with the chosen test. None on Cancel.
std::optional<LineFilter> showRowTypeDialog(QWidget *parent, LineType type, const ReportTextSelection &selection);

// "Add Filter" / "Edit Filter": kind, 0-based position, pattern and test of one filter.
class FilterEditDialog : public QDialog {
    Q_OBJECT
public:
    FilterEditDialog(const std::optional<LineFilter> &existing, QWidget *parent = nullptr);
    // None while the position is not a number or the pattern is empty.
    std::optional<LineFilter> filter() const;
    QLineEdit *positionField() const { return position_; }
    QLineEdit *patternField() const { return pattern_; }
    // Refuses, with the reason shown, while the entries are not valid.
    void accept() override;

private:
    QComboBox *kind_, *test_;
    QLineEdit *position_, *pattern_;
    QLabel *error_;
};

// "Line Filters": every filter with its kind, position, pattern and test; add, edit, delete, clear all.
void showLineFiltersDialog(QWidget *parent, ReportReaderController &controller);

// "Assign to Field": a name and type for the selected columns of a classified line; creates the field.
class FieldAssignmentDialog : public QDialog {
    Q_OBJECT
public:
    FieldAssignmentDialog(ReportReaderController &controller, LineType rowType, const ReportTextSelection &selection,
                          QWidget *parent = nullptr);
    QLineEdit *nameField() const { return name_; }
    QComboBox *typeBox() const { return type_; }
    QComboBox *decimalsBox() const { return decimals_; }
    QPushButton *saveButton() const { return save_; }
    // Creates the field; refuses an empty name (Save is disabled meanwhile).
    void accept() override;

private:
    ReportReaderController &controller_;
    LineType rowType_;
    int start_, end_;
    QLineEdit *name_;
    QComboBox *type_, *dateFormat_, *dateTimeFormat_, *decimals_;
    QPushButton *save_ = nullptr;
    QLabel *error_;
};

// "Edit Field": name, columns and type of one field, or its deletion.
void showFieldEditDialog(QWidget *parent, ReportReaderController &controller, int fieldIndex);

} // namespace kto
