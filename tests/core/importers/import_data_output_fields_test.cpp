/*
 * Checks how the output fields of an import task are worked out: from its saved field list, a CSV
 * header line, the stored configuration of an import wizard, or a print report definition. The
 * parsers for each source are tested directly, and restoreImportDataOutputFieldsIfNeeded is tested
 * on whole tasks, where the input text and the stored JSON decide which source fills the task's
 * list. A missing file or a refused configuration gives an empty list, while wrongly typed
 * workflow JSON and a file the engine cannot read throw.
 */
#include "importers/import_data_output_fields.h"

#include "core/propagation/propagation_fixtures.h"
#include "support/test_files.h"
#include "text/json.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {

using namespace test;

namespace {

// The file name is fixed, so two files written to one directory cannot stand side by side.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes) {
    return testing::writeBytes(dir.filePath("data.csv"), bytes);
}

} // namespace

TEST(ImportDataOutputFields, WorkflowFieldMapRoundTrip) {
    const FieldList fields = {AclField("A", "Character", 1, 10), AclField("B", "Numeric", 2, 8, 0)};
    const Json map = serializeOutputFieldList(fields);
    // A Character field leaves the key out, while a Numeric one writes it even for 0, so "no
    // decimals given" and "zero decimals" stay apart in the saved flow.
    EXPECT_FALSE(map[0].contains("decimals"));
    EXPECT_EQ(map[1]["decimals"], 0);
    EXPECT_EQ(outputFieldsFromWorkflowJson(map), fields);
    // NUMBER is accepted on reading as another name for Numeric.
    const Json number = Json::parse(R"([{"name":"N","type":"NUMBER","startPosition":1,"length":5}])");
    EXPECT_EQ(outputFieldsFromWorkflowJson(number).first().type(), "Numeric");
    // A position held as the text "1" is refused with an exception, not converted to a number.
    EXPECT_THROW(
        outputFieldsFromWorkflowJson(Json::parse(R"([{"name":"N","type":"C","startPosition":"1","length":5}])")),
        std::invalid_argument);
}

TEST(ImportDataOutputFields, CsvLineCells) {
    struct Case {
        const char *line;
        const char *delimiter;
        QStringList cells;
    };
    // Doubled quotes inside a quoted cell become one, and a delimiter may be longer than one
    // character. A trailing delimiter adds an empty last cell, so "A,B," has three cells, and an
    // empty line still has one.
    const Case cases[] = {
        {R"("City, State",Zip)", ",", {"City, State", "Zip"}},
        {R"("Say ""hi""",B)", ",", {"Say \"hi\"", "B"}},
        {"A||B", "||", {"A", "B"}},
        {"A,B,", ",", {"A", "B", ""}},
        {"", ",", {""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_parseCsvLine(c.line, c.delimiter), c.cells) << c.line;
}

TEST(ImportDataOutputFields, CsvFieldsAreTheEngineNamesAfterIgnoredRows) {
    QTemporaryDir dir;
    // With one row ignored, the second line is the header. Its two adjacent tabs enclose an empty
    // name, which makes three columns.
    const QString path = writeFile(dir, "title line\n  Id \t\tName\nrest\t1\t2\n");
    const FieldList fields = aclFieldsFromCsvPath(path, "\\t", 1);
    // Trimmed, and the empty name is the engine's "column1", not an empty identifier.
    EXPECT_EQ(names(fields), QStringList({"Id", "column1", "Name"}));
    // The start position is the column's ordinal, 3 here, not an offset into the line.
    EXPECT_EQ(fields.at(2), AclField("Name", "Character", 3, 50));
    EXPECT_TRUE(aclFieldsFromCsvPath(dir.filePath("missing.csv"), ",").isEmpty());
    EXPECT_TRUE(aclFieldsFromCsvPath(writeFile(dir, ""), ",").isEmpty());
    EXPECT_TRUE(aclFieldsFromCsvPath(path, "\t\t\t\t\t", 1).isEmpty()); // refused by the import step itself
    EXPECT_TRUE(aclFieldsFromCsvPath(writeFile(dir, "\xff\xfe,A\n"), ",").isEmpty());      // UTF-16: the same
    EXPECT_TRUE(aclFieldsFromCsvPath(writeFile(dir, "a,b\n\xff\xfe,A\n"), ",").isEmpty()); // Windows-1252 alike
    // What the engine cannot read fails with its message, which names the file.
    for (const auto &[bytes, skip] : {std::pair<QByteArray, int>{"a,b\n1,2\n", 5}}) {
        // Skipping 5 rows of a two-line file leaves the engine nothing to read, which has to
        // surface as an exception and not as an empty list.
        const QString bad = writeFile(dir, bytes);
        try {
            aclFieldsFromCsvPath(bad, ",", skip);
            ADD_FAILURE() << "read " << bytes.toStdString();
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(bad)) << error.what();
        }
    }
}

TEST(ImportDataOutputFields, ImportDataInputKinds) {
    // The parts are kind, path, delimiter and options, and the two characters \t turn into one
    // real tab. Text that matches no keyword is taken as a plain path, which is why "Excel" is a
    // path while "EXCEL" gives an empty input, as does a CSV entry with a blank path.
    const std::pair<QString, ImportDataInput> cases[] = {
        {"CSV|/d/a.csv|\\t|ignoreRows=2", {"/d/a.csv", "\t", 2}},
        {"/d/plain.txt", {"/d/plain.txt"}},
        {"Excel", {"Excel"}}, // the keywords are exact
        {"EXCEL", {}},
        {"GOOGLE_SHEETS", {}},
        {"PARQUET|/d/a.parquet", {}},
        {"CSV| ", {}},
        {"", {}},
    };
    for (const auto &[text, input] : cases)
        EXPECT_EQ(parseImportDataInput(text), input) << text.toStdString();
}

TEST(ImportDataOutputFields, RestoreFromCsvTaskInput) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "skip me\nA;B\n");
    RaruzazizTask task = makeTask("i", "Import Data", {}, "CSV|" + path + "|;|ignoreRows=1");
    // A list holding just an Ignore field does not stop the restore: it is replaced by the
    // header's A and B.
    task.setOutputFields({AclField("X", "Ignore", 1, 0)});
    EXPECT_TRUE(restoreImportDataOutputFieldsIfNeeded(task));
    EXPECT_EQ(names(task.outputFieldList), QStringList({"A", "B"}));
    EXPECT_FALSE(restoreImportDataOutputFieldsIfNeeded(task)); // it has fields now
}

TEST(ImportDataOutputFields, WizardConfigurations) {
    // The type and decimal lists are shorter than the names on purpose. A's 12 decimals are cut to
    // 8, D has no entry and gets 2, and E has no type and becomes Character 255.
    const FieldList fields = aclFieldsFromGoogleSheetsImportJson(
        R"({"spreadsheetUrl":"u","spreadsheetId":"i","sheetGid":"0","sheetName":"S","tableName":"T",)"
        R"("columnNames":["A","B","C","D","E"],"columnTypes":["numeric","datetime","ignore","numeric"],"columnDecimals":[12]})");
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields.at(0), AclField("A", "Numeric", 1, 24, 8));
    EXPECT_EQ(fields.at(1), AclField("B", "Datetime", 2, 20));
    EXPECT_EQ(fields.at(2), AclField("C", "Ignore", 3, 0));
    EXPECT_EQ(fields.at(3).decimals(), 2);
    EXPECT_EQ(fields.at(4), AclField("E", "Character", 5, 255));
    // Each text is read by its own record: what that record refuses gives no fields.
    EXPECT_TRUE(aclFieldsFromJsonImportJson("not json").isEmpty());
    // The REST API record accepts this same shape further down, but the Excel record also needs
    // the workbook details, as in the task below.
    EXPECT_TRUE(aclFieldsFromExcelImportJson(R"({"columnNames":["A"],"columnTypes":["string"]})").isEmpty());
    EXPECT_TRUE(aclFieldsFromRestApiImportJson(R"({"columnNames":["A"],"columnTypes":[1]})").isEmpty());
    EXPECT_EQ(aclFieldsFromRestApiImportJson(R"({"columnNames":["A"],"columnTypes":["date"]})"),
              FieldList({AclField("A", "Date", 1, 10)}));

    const QString excel = R"({"filePath":"b.xlsx","sheetName":"S","columnNames":["A"],"columnTypes":["string"]})";
    // The bare keyword carries no path, so the fields can come only from the stored Excel
    // configuration.
    RaruzazizTask task = makeTask("i", "Import Data", {}, "EXCEL");
    task.excelImportJson = excel;
    EXPECT_TRUE(restoreImportDataOutputFieldsIfNeeded(task));
    RaruzazizTask report = makeTask("r", "Import Data", {}, "EXCEL");
    report.excelImportJson = excel;
    // The Excel configuration is still set and would give a field, but a stored report definition
    // takes precedence, and this one yields none.
    report.printReportJson = "{\"fields\":[]}";
    EXPECT_FALSE(restoreImportDataOutputFieldsIfNeeded(report)); // the report definition decides
}

// A print report's fields are all 50 wide with their ordinals, typed by category; a saved flow without
// its field list gets the same fields back from the stored definition.
TEST(ImportDataOutputFields, PrintReportDefinitionFields) {
    // Ordinals run on across record types: Branch is 1 in Header1 and Amount is 2 in Detail.
    // Amount's 12 decimals are cut to 8, and Qty, which names none, gets 2.
    const QString json = R"({"recordTypes":[
        {"name":"Header1","fields":[{"name":"Branch","dataType":"string"}]},
        {"name":"Detail","fields":[{"name":"Amount","dataType":"number","decimals":12},
            {"name":"Qty","dataType":"number"},{"name":"Posted","dataType":"date"},
            {"name":"Stamp","dataType":"datetime"},{"name":"Paid","dataType":"boolean"}]}]})";
    const FieldList expected = {AclField("Branch", "Character", 1, 50), AclField("Amount", "Numeric", 2, 50, 8),
                                AclField("Qty", "Numeric", 3, 50, 2),   AclField("Posted", "Date", 4, 50),
                                AclField("Stamp", "Datetime", 5, 50),   AclField("Paid", "Logical", 6, 50)};
    EXPECT_EQ(aclFieldsFromPrintReportJson(json), expected);
    EXPECT_TRUE(aclFieldsFromPrintReportJson("not json").isEmpty());

    RaruzazizTask task = makeTask("p", "Import Data", {}, "PRINT_REPORT");
    task.printReportJson = json;
    ASSERT_TRUE(restoreImportDataOutputFieldsIfNeeded(task));
    EXPECT_EQ(task.outputFieldList, expected);
}

} // namespace kto
