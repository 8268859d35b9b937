// The Export to PNG and Crosstab editors' models over their stored texts.

#include "editors/crosstab_editor_model.h"
#include "editors/export_png_editor_model.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

const QDateTime kMoment(QDate(2025, 3, 7), QTime(9, 5, 2));

TEST(ExportPngEditorModelTest, StoredTextsSaveBackUnchanged) {
    const QString sep(QDir::separator());
    for (const QString &stored : {QString("/charts" + sep + "Sales"), "/charts" + sep + "Sales||datetime|",
                                  "/charts" + sep + "Sales|||footer", "/charts" + sep + "Sales||datetime|footer"}) {
        const ExportPngEditorModel model("Png", stored, kMoment);
        EXPECT_EQ(model.save().result->configuration, stored);
    }
    const ExportPngEditorModel both("Png", "C:\\Charts\\Sales||datetime|footer", kMoment);
    EXPECT_EQ(both.fileName(), "Sales");
    EXPECT_TRUE(both.includeDateTime() && both.includeFooter());
    EXPECT_EQ(both.preview(), "Preview: Sales on 2025-03-07 at 09-05-02.png");
}

TEST(ExportPngEditorModelTest, AnEmptyFileNameSavesExport) {
    EXPECT_EQ(ExportPngEditorModel("Png", "").save().result->configuration, "export");
    ExportPngEditorModel model("Png", "/charts/Sales", kMoment);
    model.setFileName("  ");
    EXPECT_EQ(model.preview(), "Preview: export.png");
    EXPECT_EQ(model.save().result->configuration, "/charts" + QString(QDir::separator()) + "export");
    model.setFileName("Chart.PNG");
    EXPECT_EQ(model.fileName(), "Chart");
    const QDateTime later = kMoment.addSecs(3600);
    model.setIncludeDateTime(true, later);
    EXPECT_EQ(model.preview(), "Preview: Chart on 2025-03-07 at 10-05-02.png");
}

const FieldList kFields{AclField("Region", "Character", 1, 10), AclField("Month", "Character", 11, 7),
                        AclField("Amount", "Numeric", 18, 8, 2), AclField("Qty", "INTEGER", 26, 4)};

TEST(CrosstabEditorModelTest, TextsOfBothModes) {
    struct Case {
        const char *stored;
        bool quindle;
        const char *saved;
    } cases[] = {
        {"", true, "||"},
        {"", false, "||"},
        {"Region|Month|Amount:sum;Region:concat:%3B%7C|1", true, "Region|Month|Amount:sum;Region:concat:%3B%7C"},
        {"Region|Month,Qty|Amount:avg", true, "Region|Month|Amount:avg"}, // only the first column field
        {"Region|Month|Amount:avg;Qty:max", false, "Region|Month|Amount,Qty"},
    };
    for (const Case &c : cases) {
        const CrosstabEditorModel model("Pivot", c.stored, kFields, c.quindle);
        EXPECT_EQ(model.save().result->configuration, c.saved) << c.stored;
        EXPECT_EQ(model.captureForViewTables().value("fieldConfig").toString(), c.saved);
    }
}

TEST(CrosstabEditorModelTest, ChoosingRowsColumnAndValues) {
    CrosstabEditorModel model("Pivot", "", kFields, true);
    model.addRow("Region");
    model.setColumn("Month");
    EXPECT_EQ(model.availableFields().size(), 2);
    model.addValue("Amount");
    model.addValue("Amount");
    model.addValue("Region"); // a text field gets Concat
    ASSERT_EQ(model.values().size(), 3);
    EXPECT_EQ(model.values().at(0).method(), CrosstabAggMethod::sum);
    EXPECT_EQ(model.values().at(2).method(), CrosstabAggMethod::concat);
    model.removeValue(2);
    model.setValueMethod(1, CrosstabAggMethod::concat);
    model.setValueSeparator(1, "; ");
    model.setColumn("Qty");
    EXPECT_EQ(model.configText(), "Region|Qty|Amount:sum;Amount:concat:%3B%20");
    model.moveValue(0, 2);
    EXPECT_EQ(model.values().at(0).method(), CrosstabAggMethod::concat);
    model.setValueSeparator(0, "");
    EXPECT_EQ(model.configText(), "Region|Qty|Amount:concat:;Amount:sum");
    EXPECT_EQ(CrosstabEditorModel("Pivot", model.configText(), kFields, true).values().at(0).separator(), ",");
    // ACL subtotals: numeric fields only, always summed.
    CrosstabEditorModel acl("Pivot", "", kFields, false);
    QStringList numeric;
    for (const AclField &field : acl.availableSubtotalFields())
        numeric << field.name();
    EXPECT_EQ(numeric, (QStringList{"Amount", "Qty"}));
    acl.addValue("Qty");
    EXPECT_EQ(acl.values().first().method(), CrosstabAggMethod::sum);
    EXPECT_EQ(acl.fieldType("Gone"), "");
}

} // namespace
