#pragma once

// "Formula help (DuckDB)": the searchable catalogue of DuckDB functions by category. Arrow keys move the
// highlight, Enter or a click picks an entry, and the dialog returns its template spaced around the
// placeholder words for the caller to insert at its cursor.

#include "help/duckdb_formula_help.h"

#include <QDialog>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace kto {

class DuckDbFormulaHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit DuckDbFormulaHelpDialog(QWidget *parent = nullptr);

    std::optional<QString> chosen() const { return chosen_; }
    QLineEdit *searchField() const { return search_; }
    QTableWidget *table() const { return table_; }
    const DuckDbFormulaHelpFilter &filter() const { return filter_; }
    // Selects a category chip: none for "All".
    void selectCategory(const std::optional<QString> &category);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void paintHighlight();
    void pick(const std::optional<QString> &text);
    void sizeColumns();

    DuckDbFormulaHelpFilter filter_;
    QLineEdit *search_;
    QButtonGroup *chips_;
    QStackedWidget *results_;
    QTableWidget *table_;
    QLabel *empty_;
    std::optional<QString> chosen_;
};

// The text to insert, or none when the dialog was closed without a pick.
std::optional<QString> showDuckDbFormulaHelpDialog(QWidget *context);

} // namespace kto
