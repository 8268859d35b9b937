// The labels of an Import Data card: the source kind and the table.

#include "propagation/import_data_flow_display.h"

#include <gtest/gtest.h>

using namespace kto;

// Rows show which name wins for the table label. An output name equal to the third argument,
// "Task001", counts as generated and gives way to the file's base name, while "Sales_Clean" is
// kept although a file is present. For "/data/sales.2024.csv" only the last extension goes,
// leaving "sales.2024". A report configuration can also replace the stated kind: with "EXCEL" and
// a ".PDF" file the source reads "PDF Report".
TEST(ImportDataFlowDisplay, LabelsBySourceKind) {
    struct Case {
        const char *input;
        const char *output;
        ImportDataEmbeddedConfigs configs;
        const char *source;
        const char *table;
    } cases[] = {
        {"CSV|/data/sales.2024.csv|,", "Task001", {}, "CSV", "sales.2024"}, // auto-generated output name
        {"/data/plain.csv", "", {}, "CSV", "plain"},
        {"CSV|/data/sales.csv|,", "Sales_Clean", {}, "CSV", "Sales_Clean"},
        {"PARQUET|/data/events.parquet", "", {}, "Parquet", "events"},
        {"PRINT_REPORT", "", {}, "Print Report", ""},
        {"REST_API", "Orders", {}, "REST API", "Orders"}, // unreadable configuration: the output name
        {"REST_API", "", {.restApiImportJson = "{bad"}, "REST API", ""},
        {"EXCEL",
         "",
         {.excelImportJson =
              R"({"version":1,"filePath":"/x/Book.xlsx","sheetName":"S","tableName":"Task001","useFirstRowAsHeader":true,"ignoreFirstRows":0,"columnNames":[],"columnTypes":[]})"},
         "Excel",
         "Book"},
        {"EXCEL", "", {.printReportJson = R"({"import":{"fromFile":"/r/Ledger.PDF"}})"}, "PDF Report", "Ledger"},
        {"",
         "",
         {.printReportJson = R"({"import":{"fromFile":"/r/ledger.txt","toTable":"GL"}})"},
         "Print Report",
         "GL"},
        {"", "Orders", {}, "", ""},
    };
    for (const Case &c : cases) {
        const ImportDataFlowDisplay d = importDataFlowDisplay(c.input, c.output, "Task001", c.configs);
        EXPECT_EQ(d.sourceLabel, c.source) << c.input;
        EXPECT_EQ(d.tableLabel, c.table) << c.input;
    }
}

// A dot in first position does not start an extension, so ".profile" stays whole.
TEST(ImportDataFlowDisplay, BaseNamesKeepALeadingDotAndAcceptBothSlashes) {
    EXPECT_EQ(_basenameWithoutExtension("/x/.profile"), ".profile");
    EXPECT_EQ(_basenameWithoutExtension(R"(C:\data\a.b.csv)"), "a.b");
    EXPECT_EQ(_basenameWithoutExtension("noext"), "noext");
    // With neither a file nor another name to fall back on, the generated name is still returned
    // instead of an empty label.
    EXPECT_EQ(_preferTableOrFileBase(QString("Task001"), std::nullopt, "", "Task001"), "Task001");
}
