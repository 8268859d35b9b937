#include "importers/print_report/print_report_command_json.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "support/failure_of.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

using test::failureOf;

} // namespace

TEST(PrintReportDefinitionUtils, PayloadFromDocumentOrCommand) {
    const QString doc = R"({"import":{"fromFile":"it's.txt"}})";
    const std::pair<QString, QString> cases[] = {
        {"-- Import Data (Print Report) - app-interpreted command\n\n" + doc, doc},
        {R"(IMPORT PRINT REPORT INTO "T" FROM CONFIG '{"import":{"fromFile":"it''s.txt"}}';)", doc},
        {R"(import print report into T from config '{"import":{"fromFile":"it''s.txt"}}')", doc},
        // Two blanks between FROM and CONFIG: the command parser supplies the document.
        {"IMPORT PRINT REPORT INTO T FROM  CONFIG\n'{\"import\":{\"fromFile\":\"it''s.txt\"}}';", doc},
        // The words inside a literal still make it a command, and the quoted text after FROM JSON is it.
        {R"({"import":{"fromFile":"import print report.txt"}} FROM JSON '{"import":{}}')", R"({"import":{}})"},
    };
    for (const auto &[text, payload] : cases)
        EXPECT_EQ(extractPrintReportJsonPayload(text), payload) << text.toStdString();
    const std::pair<QString, std::string> failures[] = {
        {"  \n-- only a comment\n", "JSON is empty"},
        {"[1]", "Expected a JSON object"},
        {R"({"import":1})", "Expected an \"import\" object in JSON"},
        {"IMPORT PRINT REPORT INTO T FROM CONFIG '{\"import\":{}}",
         "Unclosed quoted string in IMPORT PRINT REPORT command"},
        {"IMPORT PRINT REPORT INTO T",
         "Could not parse IMPORT PRINT REPORT command: Expected IMPORT PRINT REPORT INTO ... FROM CONFIG ..."},
    };
    for (const auto &failure : failures)
        EXPECT_EQ(failureOf([&] { extractPrintReportJsonPayload(failure.first); }), failure.second)
            << failure.first.toStdString();
    EXPECT_EQ(formatPrintReportJsonForEditor(R"({"import":{"b":1,"a":2}})"),
              "{\n  \"import\": {\n    \"b\": 1,\n    \"a\": 2\n  }\n}");
}

TEST(PrintReportDefinitionUtils, ExpectedFileAndTableName) {
    const QString doc = R"({"import":{"fromFile":" r.txt ","toTable":" Sales "},
        "recordTypes":[{"name":"Detail","fields":[{"name":" A ","dataType":"number"},{"name":""},{"name":"B","type":"x"}]},
                       {"name":"Other","fields":[{"name":"C"}]}, 5]})";
    EXPECT_EQ(expectedFileInfoFromPrintReportJson(doc),
              (PrintReportExpectedFileInfo{"r.txt", "Sales", {{"A", "number"}, {"B", "x"}, {"C", ""}}}));
    EXPECT_EQ(expectedFileInfoFromPrintReportJson(R"({"import":{}})"), std::nullopt);
    EXPECT_EQ(expectedFileInfoFromPrintReportJson("  "), std::nullopt);
    EXPECT_EQ(expectedFileInfoFromPrintReportJson("{broken"), std::nullopt);
    EXPECT_EQ(tableNameFromPrintReportJson(doc), "Sales");
    EXPECT_EQ(tableNameFromPrintReportJson(R"({"import":{"toTable":"  "}})"), std::nullopt);
    // The task's own name, or its automatic form, counts as no table name of the task's own.
    const std::tuple<QString, QString, QString> tasks[] = {
        {"Import Data 1", doc, "Sales"},
        {"Import_Data_1", doc, "Sales"},
        {"Q1", doc, "Q1"},
        {"", "", "Import_Data_1"},
        {"", doc, "Sales"},
    };
    for (const auto &[output, json, table] : tasks)
        EXPECT_EQ(resolvePrintReportOutputTableName(output, json, "Import Data 1"), table) << output.toStdString();
}

TEST(PrintReportDefinitionUtils, SourceFileReading) {
    QTemporaryDir dir;
    const QString latin = dir.filePath("latin.txt");
    QFile out(latin);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Caf\xe9 1\nline 2\nline 3");
    out.close();
    EXPECT_EQ(readPrintReportSourceFile(latin), QString::fromUtf8("Café 1\nline 2\nline 3"));
    EXPECT_EQ(readPrintReportSourceFile(latin, 2), QString::fromUtf8("Café 1\nline 2"));
    EXPECT_EQ(readPrintReportSourceFile(latin, 3), QString::fromUtf8("Café 1\nline 2\nline 3"));
    // A preview reads the rest of a long file only for its encoding: a byte of Latin-1 far below the preview's
    // lines makes them Latin-1 too, a byte order mark is dropped at the start only.
    const QString longer = dir.filePath("long.txt");
    QByteArray bytes = "\xEF\xBB\xBF"
                       "Caf\xC3\xA9 1\n\xEF\xBB\xBF"
                       "line 2\n";
    for (int i = 0; i < 100000; ++i)
        bytes += "detail line " + QByteArray::number(i) + "\n";
    for (const QByteArray &tail : {QByteArray("last \xC3\xA9"), QByteArray("last \xE9"), QByteArray("cut \xC3")}) {
        out.setFileName(longer);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes + tail);
        out.close();
        const QString whole = readPrintReportSourceFile(longer);
        EXPECT_EQ(readPrintReportSourceFile(longer, 2), whole.section('\n', 0, 1)) << tail.toStdString();
        EXPECT_EQ(readPrintReportSourceFile(longer, 2).startsWith(QString::fromUtf8("Café 1\n\uFEFFline")),
                  tail == "last \xC3\xA9");
    }
    EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(dir.filePath("none.txt")); }),
              ("File not found: " + dir.filePath("none.txt")).toStdString());
    EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(dir.filePath("none.PDF")); }),
              ("File not found: " + dir.filePath("none.PDF")).toStdString());
}
