/*
 * Checks the small record grid over tables built in memory, with no file read. One helper makes
 * each table, and the tests read the resulting cells, headers and dialogs as text. Grid column 0
 * carries the row number, so field n of the table stands in column n + 1.
 */
#include "viewer/small_data_table.h"

#include "../shell/modal_helper.h"
#include "acl/acl_data_file.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace kto;
using test::whenModal;

namespace {

// Fields Amount (numeric, 2 decimals), Calc (computed), Amount again: a record's value of a repeated name is
// the later field's, and both columns show it formatted by the first definition.
AclDataFile fileWith(int records) {
    AclDataFile file;
    file.fields = {AclField("Amount", "Numeric", 1, 12, 2),
                   AclField("Calc", "Numeric", 13, 8, 0, "COMPUTED", "Amount * 2"),
                   AclField("Amount", "Character", 21, 5)};
    for (int r = 0; r < records; ++r) {
        // The two Amount values differ on purpose, so a cell tells which field it came from:
        // record 1 holds 1.5 and 1.25, and the grid must show 1.25. The 99 stored for Calc must
        // not appear.
        file.appendRecord({AclCell::makeReal(r + 0.5), AclCell::makeInteger(99), AclCell::makeReal(r + 0.25)});
    }
    return file;
}

TEST(SmallDataTable, ShowsAtMostNinetyNineRecordsOrFiveEmptyNumberedRows) {
    const AclDataFile none = fileWith(0);
    SmallDataTable empty(none);
    ASSERT_EQ(empty.grid()->rowCount(), 5);
    EXPECT_EQ(empty.grid()->item(4, 0)->text(), "5");
    EXPECT_EQ(empty.grid()->item(0, 1)->text(), "");
    EXPECT_EQ(empty.grid()->item(0, 2)->text(), "n/a");

    const AclDataFile many = fileWith(150);
    SmallDataTable table(many);
    ASSERT_EQ(table.grid()->rowCount(), 99);
    EXPECT_EQ(table.grid()->columnCount(), 4);
    EXPECT_EQ(table.grid()->horizontalHeaderItem(1)->text(), "Amount\nNumeric (12)");
    EXPECT_EQ(table.grid()->item(1, 1)->text(), "1.25") << "the record's value of the name, with 2 decimals";
    EXPECT_EQ(table.grid()->item(98, 2)->text(), "n/a") << "a computed field shows no value";
    // A repeated name shows that name's value, formatted by its first definition.
    EXPECT_EQ(table.grid()->item(1, 3)->text(), table.grid()->item(1, 1)->text());
}

TEST(SmallDataTable, AComputedCellOpensItsFormula) {
    const AclDataFile file = fileWith(2);
    SmallDataTable table(file);
    table.show();
    QString formula, title;
    // The handler is set before the click because the expectations follow the emit directly: the
    // dialog has to open, be read and be closed by then.
    whenModal<QDialog>([&](QDialog *dialog) {
        title = dialog->windowTitle();
        formula = dialog->findChild<QPlainTextEdit *>("computedFormula")->toPlainText();
        dialog->reject();
    });
    // Column 2 is Calc, the second field after the row number.
    emit table.grid()->cellClicked(1, 2);
    EXPECT_EQ(title, "Computed Field: Calc");
    EXPECT_EQ(formula, "Amount * 2");
    // No formula is passed here, so the dialog must fall back to a sentence naming the field.
    AclField bare("X", "Numeric", 1, 4, 0, "COMPUTED");
    whenModal<QDialog>([&](QDialog *dialog) {
        formula = dialog->findChild<QPlainTextEdit *>("computedFormula")->toPlainText();
        dialog->reject();
    });
    SmallDataTable::showComputedFieldInfo(&table, bare);
    EXPECT_EQ(formula, "Formula not available for X");
}

} // namespace
