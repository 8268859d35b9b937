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

// A dotted key longer than the column goes on over two lines, broken after a dot, and no line is wider than
// its label; one too long for two lines ends in an ellipsis.
TEST(JsonImportMappingPane, LongKeysShowOverTwoLinesUncut) {
    JsonImportColumnState state;
    JsonImportMappingPane pane(new QLineEdit, state);
    const QStringList keys = {"id", "customer.address", "order.customer_id",
                              "customer_billing_address_street_name_and_house_number_and_more"};
    QList<QHash<QString, QString>> rows(1);
    for (const QString &key : keys)
        rows[0].insert(key, "x");
    state.syncColumnTypes(keys, rows);
    pane.resize(900, 500);
    pane.show();
    pane.refresh();
    QApplication::processEvents();
    QTableWidget *table = pane.table();
    ASSERT_EQ(table->columnCount(), keys.size());
    const struct {
        const char *shown;
        bool cut;
    } expected[] = {{"id", false},
                    {"customer.address", false},
                    {"order.customer_id", false},
                    {"customer_billing_address_street_name_and_house_number_and_more", true}};
    for (int c = 0; c < keys.size(); ++c) {
        auto *heading = table->cellWidget(0, c)->findChild<QLabel *>("keyHeading");
        ASSERT_NE(heading, nullptr);
        const QStringList lines = heading->text().split('\n');
        EXPECT_LE(lines.size(), 2) << heading->text().toStdString();
        const QFontMetrics metrics(heading->font());
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), heading->contentsRect().width()) << line.toStdString();
        const QString joined = lines.join("");
        if (expected[c].cut)
            EXPECT_TRUE(joined.endsWith(QChar(0x2026))) << joined.toStdString();
        else
            EXPECT_EQ(joined, expected[c].shown);
        EXPECT_EQ(heading->toolTip(), keys[c]);
    }
    // The break falls after a dot or an underscore where one fits.
    const QString dotted = table->cellWidget(0, 2)->findChild<QLabel *>("keyHeading")->text();
    const QString first = dotted.section('\n', 0, 0);
    EXPECT_TRUE(first.endsWith('.') || first.endsWith('_') || !dotted.contains('\n')) << dotted.toStdString();
}

} // namespace
