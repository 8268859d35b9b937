#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace kto {

class JsonImportColumnState;

// The destination side of the JSON and REST API import screens: the table name to create and a preview
// with one column per source key, in whose headings the user picks each column's type, decimals and
// date or date-time format. The column choices live in the screen's JsonImportColumnState; the pane
// draws them and passes each choice on, then redraws so the preview cells follow at once.
class JsonImportMappingPane : public QWidget {
    Q_OBJECT
public:
    // The screen keeps the table name field and reads it; the pane lays it out (and so becomes its parent).
    JsonImportMappingPane(QLineEdit *tableName, JsonImportColumnState &state, QWidget *parent = nullptr);

    // Draws the state again (after a parse result or a restore).
    void refresh();

    QTableWidget *table() const { return table_; }

signals:
    // A choice changed the state.
    void columnsChanged();

private:
    QWidget *headingFor(int column);

    JsonImportColumnState &state_;
    QLabel *counts_ = nullptr;
    QStackedWidget *body_ = nullptr;
    QTableWidget *table_ = nullptr;
};

} // namespace kto
