#pragma once

#include "importers/print_report/report_reader_controller.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kto {

struct ReportTextSelection;

// "Mark as HEADER": the selected text becomes a filter of that kind with the chosen test. None on Cancel.
std::optional<LineFilter> showRowTypeDialog(QWidget *parent, LineType type, const ReportTextSelection &selection);

// "Add Filter" / "Edit Filter": kind, 0-based position, pattern and test of one filter.
class FilterEditDialog : public QDialog {
    Q_OBJECT
public:
    // Edits `existing`, or makes a new filter of `presetType` with an exact test.
    FilterEditDialog(const std::optional<LineFilter> &existing, LineType presetType, QWidget *parent = nullptr);
    // None while the position is not a whole number of 0 or more or the trimmed pattern is empty.
    std::optional<LineFilter> filter() const;
    QComboBox *kindBox() const { return kind_; }
    QComboBox *testBox() const { return test_; }
    QLineEdit *positionField() const { return position_; }
    QLineEdit *patternField() const { return pattern_; }
    QPushButton *okButton() const { return ok_; }
    // Refuses, with the reason as a notice, while the entries are not valid.
    void accept() override;

private:
    QComboBox *kind_, *test_;
    QLineEdit *position_, *pattern_;
    QPushButton *ok_ = nullptr;
};

// "Line Filters" lists every filter; given a kind, "HEADER Filters" and so on list that kind's filters,
// add new ones of that kind and ask before deleting. Both follow the controller while shown.
class LineFiltersDialog : public QDialog {
    Q_OBJECT
public:
    LineFiltersDialog(ReportReaderController &controller, std::optional<LineType> section, QWidget *parent = nullptr);
    QPushButton *applyButton() const { return apply_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *clearButton() const { return clear_; }
    // The filters' cards, in list order, each named kto_filter_entry with its edit and delete buttons.
    QList<QWidget *> entries() const;
    QLabel *emptyText() const { return empty_; }

private:
    void refresh();
    void addFilter();
    void editFilter(int index);
    void deleteFilter(int index);
    void clearAll();
    QWidget *entry(const LineFilter &filter, int index);

    ReportReaderController &controller_;
    std::optional<LineType> section_;
    QPushButton *apply_, *add_, *clear_;
    QLabel *empty_;
    QWidget *list_ = nullptr;
    QScrollArea *scroll_;
    int limit_ = 400; // the list's greatest height
};

void showLineFiltersDialog(QWidget *parent, ReportReaderController &controller);
void showSectionFilterDialog(QWidget *parent, ReportReaderController &controller, LineType type);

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
