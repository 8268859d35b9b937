#include "importers/json/json_import_column_state.h"
#include "wizards/json_import_mapping_pane.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QComboBox *choice(QTableWidget *table, int column, const char *name) {
    return table->cellWidget(0, column)->findChild<QComboBox *>(name);
}

TEST(JsonImportMappingPane, ShowsTheChoicesAndFollowsThemInThePreview) {
    JsonImportColumnState state;
    auto *tableName = new QLineEdit; // shown in the pane, which becomes its parent
    JsonImportMappingPane pane(tableName, state);
    EXPECT_EQ(tableName->placeholderText(), "my_import_table");
    bool emptyShown = false, countsZero = false;
    for (QLabel *label : pane.findChildren<QLabel *>()) {
        emptyShown |= label->text() == "No tabular data to preview" && label->isVisibleTo(&pane);
        countsZero |= label->text() == "0 preview rows \u00b7 0 columns";
    }
    EXPECT_TRUE(emptyShown);
    EXPECT_TRUE(countsZero);

    const QStringList keys = {"amount", "name"};
    state.syncColumnTypes(keys, {{{"amount", "1,234.5"}, {"name", "a"}}, {{"amount", "2"}, {"name", "b"}}});
    pane.refresh();
    QTableWidget *table = pane.table();
    ASSERT_EQ(table->columnCount(), 2);
    ASSERT_EQ(table->rowCount(), 3); // the heading row and two preview rows
    EXPECT_EQ(choice(table, 0, "typeChoice")->currentText(), "Numeric");
    EXPECT_EQ(choice(table, 0, "decimalsChoice")->currentText(), "1 decimal");
    EXPECT_EQ(table->item(1, 0)->text(), "1234.5");
    EXPECT_EQ(choice(table, 1, "decimalsChoice"), nullptr);

    // Choosing 3 decimals formats the column's cells again at once.
    choice(table, 0, "decimalsChoice")->activated(3);
    QApplication::processEvents();
    EXPECT_EQ(table->item(1, 0)->text(), "1234.500");

    // Ignore strikes the column through; its type choice stays.
    QComboBox *type = choice(table, 1, "typeChoice");
    type->activated(type->findText("Ignore"));
    QApplication::processEvents();
    EXPECT_TRUE(table->item(1, 1)->font().strikeOut());
    EXPECT_EQ(choice(table, 1, "typeChoice")->currentText(), "Ignore");
    EXPECT_EQ(state.columnListsForConfig().columnTypes, (QStringList{"numeric", "ignore"}));
}

} // namespace
