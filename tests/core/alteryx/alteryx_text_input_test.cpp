#include "alteryx/alteryx_output_file_mapping.h"
#include "alteryx/alteryx_text_input.h"
#include "alteryx_test_support.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(AlteryxTextInput, ReadsColumnsAndRowsFromTheConfiguration) {
    auto table = AlteryxTextInputTable::fromConfigurationXml(
        QString("<Data><r><c>a</c><c>b</c><c>c</c></r><r><c>d</c></r><r></r></Data>"), "");
    EXPECT_EQ(table.columns, QStringList({"Field", "Field_2", "Field_3"}));
    EXPECT_EQ(table.rows.size(), 2);

    table = AlteryxTextInputTable::fromConfigurationXml(
        QString("<Fields><Field name=\"Code\"/></Fields><c>x</c><c><![CDATA[ y ]]></c>"), "");
    EXPECT_EQ(table.rows, QList<QStringList>({{"x"}, {" y "}})); // the blanks are part of the value
    EXPECT_TRUE(AlteryxTextInputTable::fromConfigurationXml(std::nullopt, "note").isEmpty());
}

TEST(AlteryxTextInput, RoundTripsThroughJson) {
    const AlteryxTextInputTable table{{"Unit_Price"}, {{"1"}}, ""};
    EXPECT_EQ(table.toJsonString(), R"({"columns":["Unit_Price"],"rows":[["1"]]})");
    const auto back = AlteryxTextInputTable::fromJsonString(table.toJsonString());
    EXPECT_EQ(back.columns, table.columns);
    EXPECT_EQ(back.annotation, "");
    EXPECT_EQ(AlteryxTextInputTable::fromJsonString(QString(R"({"columns":["a b"],"rows":[[null,1],"x"]})")).rows,
              QList<QStringList>({{"null", "1"}}));
    for (const char *bad : {"", "  ", "[1]", "not json"})
        EXPECT_TRUE(AlteryxTextInputTable::fromJsonString(QString(bad)).isEmpty()) << bad;
}

TEST(AlteryxTextInput, CreateStatementsQuoteNamesAndValues) {
    const AlteryxTextInputTable table{{"Region", "Target"}, {{"North", "10", "dropped"}, {"O'Hare"}}, ""};
    EXPECT_EQ(table.buildCreateTableSql("Task003_Sales"),
              "CREATE OR REPLACE TABLE \"Task003_Sales\" AS\nSELECT * FROM (VALUES\n  ('North', '10'),\n"
              "  ('O''Hare', '')\n) AS t(\"Region\", \"Target\");");
    EXPECT_EQ(AlteryxTextInputTable{}.buildCreateTableSql("t"),
              "CREATE OR REPLACE TABLE \"t\" AS\nSELECT * FROM (VALUES (NULL)) AS t(\"Field\")\nWHERE 1 = 0;");

    Json flow = Json::parse(R"({"tasks":[
        {"id":"Task003","inputData":"Task003_Flow","outputTableName":"Task003_Flow","alteryxTextInputJson":"{\"columns\":[\"A\"],\"rows\":[]}"},
        {"id":"Task004","inputData":"x"},
        {"id":"","alteryxTextInputJson":"{}","outputTableName":"keep"}]})");
    applyFlowScopedTextInputTableNames(flow, "Sales 2024");
    EXPECT_EQ(flow["tasks"][0]["outputTableName"], "Task003_Sales_2024");
    EXPECT_EQ(flow["tasks"][0]["inputData"], "Task003_Sales_2024");
    EXPECT_EQ(flow["tasks"][2]["outputTableName"], "keep");
    const auto statements = textInputCreateStatements(flow);
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(statements[0].tableName, "Task003_Sales_2024");
    EXPECT_EQ(statements[1].tableName, "keep");
    EXPECT_EQ(alteryxTextInputTableName("%%", "Task003"), "Task003_Alteryx_Input");
}

// A Text Input as the file holds it: <Fields> names the columns, the MetaInfo's record repeats them with
// their types, and an empty cell comes back from the parsed document as <c/>.
TEST(AlteryxTextInput, TheFilesFieldTypesTypeTheColumnsOnceAndEmptyCellsKeepTheirPlace) {
    const QString record = "<MetaInfo connection=\"Output\"><RecordInfo><Field name=\"Region\" size=\"254\" "
                           "type=\"V_WString\"/><Field name=\"Target\" type=\"Int32\"/></RecordInfo></MetaInfo>";
    const QString data = "<Data><r><c/><c>10</c></r><r><c>West</c><c /></r></Data>";
    const auto table = AlteryxTextInputTable::fromConfigurationXml(
        "<Configuration><Fields><Field name=\"Region\"/><Field name=\"Target\"/></Fields>" + data +
            "</Configuration>\n" + record,
        "");
    EXPECT_EQ(table.columns, QStringList({"Region", "Target"}));
    EXPECT_EQ(table.rows, QList<QStringList>({{"", "10"}, {"West", ""}}));
    EXPECT_EQ(table.types, QStringList({"V_WString", "Int32"}));
    const QList<AclField> fields = table.toAclFields();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].type(), "Character");
    EXPECT_EQ(fields[1].type(), "Numeric");
    EXPECT_EQ(AlteryxTextInputTable::fromJsonString(table.toJsonString()).types, table.types);
    EXPECT_EQ(table.buildCreateTableSql("t"),
              "CREATE OR REPLACE TABLE \"t\" AS\nSELECT * FROM (VALUES\n"
              "  ('', TRY_CAST('10' AS BIGINT)),\n  ('West', TRY_CAST(NULL AS BIGINT))\n"
              ") AS t(\"Region\", \"Target\");");
    // Without a <Fields> list the record names the columns; without a record they are text.
    EXPECT_EQ(
        AlteryxTextInputTable::fromConfigurationXml("<Configuration>" + data + "</Configuration>" + record, "").columns,
        QStringList({"Region", "Target"}));
    const auto untyped = AlteryxTextInputTable::fromConfigurationXml(
        "<Configuration><Fields><Field name=\"Region\"/></Fields>" + data + "</Configuration>", "");
    EXPECT_TRUE(untyped.types.isEmpty());
    // Attributes have no order, and a type declared on the field list counts where no record gives one.
    const auto listed = AlteryxTextInputTable::fromConfigurationXml(
        "<Configuration><Fields><Field type=\"Double\" name=\"Price\"/><Field name=\"Note\"/></Fields>" + data +
            "</Configuration>",
        "");
    EXPECT_EQ(listed.columns, QStringList({"Price", "Note"}));
    EXPECT_EQ(listed.types, QStringList({"Double", ""}));
    EXPECT_EQ(untyped.toJsonString(), R"({"columns":["Region"],"rows":[["","10"],["West",""]]})");
}

TEST(AlteryxTextInput, OutputFilesGiveFormatPathAndSheet) {
    const struct {
        const char *text;
        ExportDataFormat format;
        const char *path;
        std::optional<QString> sheet;
    } cases[] = {
        {"C:\\o\\a.xlsx|||`Data$`", ExportDataFormat::excel, "C:\\o\\a.xlsx", QString("Data")},
        {"C:\\o\\a.XLS", ExportDataFormat::excel, "C:\\o\\a.XLS", std::nullopt},
        {"a.csv|||Sheet", ExportDataFormat::csv, "a.csv", std::nullopt},
        {"b.parquet", ExportDataFormat::parquet, "b.parquet", std::nullopt},
        {"  ", ExportDataFormat::csv, "", std::nullopt},
    };
    for (const auto &row : cases) {
        const AlteryxOutputFileMapping mapping = mapAlteryxOutputFile(row.text);
        EXPECT_EQ(mapping.format, row.format) << row.text;
        EXPECT_EQ(mapping.path, row.path) << row.text;
        EXPECT_EQ(mapping.sheetName, row.sheet) << row.text;
    }
    EXPECT_EQ(buildAlteryxExcelExportPayload("p.xlsx", QString("SHEET1")), "p.xlsx|||sheet1");
    EXPECT_EQ(buildAlteryxExcelExportPayload("p.xlsx", std::nullopt), "p.xlsx|||sheet1");
    EXPECT_EQ(buildAlteryxExcelExportPayload("p.xlsx", QString(" Data ")), "p.xlsx|||Data");
}
