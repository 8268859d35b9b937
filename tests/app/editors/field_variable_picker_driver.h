#pragma once

// Reads and answers the F2 picker as a user does: its rows section by section, a choice by arrow keys
// and Enter.

#include "../shell/modal_helper.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace kto::test {

struct PickerRow {
    QString section;
    QStringList cells;
    QString insert;
    int tableRow = -1;
    // The row's cells as one text, "name | value | type".
    QString text() const { return cells.join(QStringLiteral(" | ")); }
};

inline QTableWidget *pickerTable(QDialog *picker) { return picker->findChild<QTableWidget *>("pickerTable"); }

// With a Korvel project the session variables are read first, off the user-interface thread.
inline void waitForPickerLoaded(QDialog *picker) {
    waitFor([picker] { return !picker->property("loading").toBool(); });
}

// The rows listed now, whether or not the session has been read.
inline QList<PickerRow> shownPickerRows(QDialog *picker) {
    QList<PickerRow> rows;
    QTableWidget *table = pickerTable(picker);
    QString section;
    for (int row = 0; table && row < table->rowCount(); ++row) {
        const QTableWidgetItem *first = table->item(row, 0);
        if (first->data(Qt::AccessibleDescriptionRole).toString() == "heading")
            section = first->text();
        const QString insert = first->data(Qt::UserRole).toString();
        if (insert.isEmpty())
            continue;
        PickerRow seen{section, {}, insert, row};
        for (int column = 0; column < table->columnCount(); ++column)
            if (const QTableWidgetItem *item = table->item(row, column))
                seen.cells << item->text();
        rows << seen;
    }
    return rows;
}

inline QList<PickerRow> pickerRows(QDialog *picker) {
    waitForPickerLoaded(picker);
    return shownPickerRows(picker);
}

inline void pressInPicker(QDialog *picker, int key) {
    QWidget *target = picker->findChild<QLineEdit *>("pickerSearch");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Walks down from the first row with the arrow keys to the `index`-th choice, then presses Enter.
inline void choosePickerRow(QDialog *picker, int index) {
    waitForPickerLoaded(picker);
    for (int i = 0; i < index; ++i)
        pressInPicker(picker, Qt::Key_Down);
    pressInPicker(picker, Qt::Key_Return);
}

// Chooses the first row whose insert text or first cell is `wanted`; false when none is.
inline bool choosePickerRow(QDialog *picker, const QString &wanted) {
    const QList<PickerRow> rows = pickerRows(picker);
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].insert == wanted || rows[i].cells.value(0) == wanted) {
            choosePickerRow(picker, i);
            return true;
        }
    return false;
}

} // namespace kto::test
