// The formula catalogue dialog driven by its keys, chips and rows.

#include "../shell/modal_helper.h"
#include "help/duckdb_formula_help_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace kto {
namespace {

void press(QWidget *widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
}

TEST(DuckDbFormulaHelpDialog, ArrowsAndEnterInsertTheHighlightedTemplate) {
    std::optional<QString> result;
    test::whenModal<DuckDbFormulaHelpDialog>([](DuckDbFormulaHelpDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Formula help (DuckDB)");
        EXPECT_EQ(dialog->table()->rowCount(), 65);
        dialog->searchField()->setText("numericvalue");
        press(dialog->searchField(), Qt::Key_Up); // wraps to the last match, SIGN
        EXPECT_EQ(dialog->table()->item(dialog->filter().highlightIndex(), 0)->text(), "SIGN(numericValue)");
        press(dialog->searchField(), Qt::Key_Return);
    });
    result = showDuckDbFormulaHelpDialog(nullptr);
    EXPECT_EQ(result, QString("SIGN( numericValue )"));
}

TEST(DuckDbFormulaHelpDialog, ChipsNarrowTheListAndCloseReturnsNothing) {
    DuckDbFormulaHelpDialog dialog;
    dialog.findChild<QPushButton *>("formulaHelpChip7")->click(); // Multi-row
    EXPECT_EQ(dialog.table()->rowCount(), 1);
    EXPECT_EQ(dialog.filter().category(), QString("Multi-row"));
    dialog.searchField()->setText("nothing like this");
    auto *results = dialog.findChild<QStackedWidget *>();
    ASSERT_NE(results, nullptr);
    auto *empty = qobject_cast<QLabel *>(results->currentWidget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No matching formulas");
    press(dialog.searchField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible() && dialog.result() == QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), std::nullopt);

    dialog.findChild<QPushButton *>("formulaHelpChip0")->click(); // All
    dialog.searchField()->setText("cast");
    EXPECT_EQ(dialog.table()->rowCount(), 11);
    emit dialog.table()->cellClicked(2, 1);
    EXPECT_EQ(dialog.chosen(), QString("CAST( valueToConvert AS BIGINT)"));

    test::whenModal<DuckDbFormulaHelpDialog>(
        [](DuckDbFormulaHelpDialog *d) { d->findChild<QPushButton *>("formulaHelpClose")->click(); });
    EXPECT_EQ(showDuckDbFormulaHelpDialog(nullptr), std::nullopt);
}

} // namespace
} // namespace kto
