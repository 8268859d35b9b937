#include "importers/print_report/print_report_acl_command.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "model/task/raruzaziz_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kto;

TEST(PrintReportAclCommand, WritesRecordsInFixedOrderWithTheirTests) {
    ReportReaderController c;
    c.loadReportFromText("x", QStringLiteral("C:\\reports\\inv.txt"));
    c.setTableName("Inv");
    c.createField("Class", 15, 25, LineType::header, "String");
    c.createField("Amount", 35, 45, LineType::data, "Number");
    c.createField("When", 0, 10, LineType::data, "DateTime");
    c.createField("Flag", 50, 51, LineType::data, "Boolean");
    c.createField("Qty", 46, 49, LineType::data, "Number", std::nullopt, std::nullopt, 0);
    c.addFilter({LineType::header, 0, "Product", MatchType::exact});
    EXPECT_EQ(generatePrintReportAclCode(c).toStdString(),
              "IMPORT PRINT TO Inv \"C:/ACL/Inv.FIL\" FROM \"C:/reports/inv.txt\" 0 "
              "RECORD \"Detail\" 0 1 0 TEST 0 0 AT 1,45,45 7 \".\" "
              "FIELD \"Amount\" N AT 1,36 SIZE 10,1 DEC 2 WID 10  PIC \"\" AS \"\" "
              "FIELD \"When\" D AT 1,1 SIZE 10,1 DEC 0 WID 10  PIC \"\" AS \"\" "
              "FIELD \"Flag\" L AT 1,51 SIZE 1,1 DEC 0 WID 1  PIC \"\" AS \"\" "
              "FIELD \"Qty\" N AT 1,47 SIZE 3,1 DEC 0 WID 3  PIC \"\" AS \"\" "
              "RECORD \"Header1\" 1 1 0 TEST 0 0 AT 1,1,0 7 \"Product\" "
              "FIELD \"Class\" C AT 1,16 SIZE 10,1 DEC 0 WID 10  PIC \"\" AS \"\"");
    c.addFilter({LineType::data, 0, "%1", MatchType::numeric}); // written as it is
    c.createField("Total", 17, 23, LineType::footer, "String");
    const QString code = generatePrintReportAclCode(c);
    EXPECT_TRUE(code.contains("RECORD \"Detail\" 0 1 0 TEST 0 0 AT 1,1,1 7 \"%1\" ")) << code.toStdString();
    EXPECT_TRUE(code.endsWith("RECORD \"Footer1\" 2 1 0 TEST 0 0 AT 1,18,0 7 \"Class Totals:\" "
                              "FIELD \"Total\" C AT 1,18 SIZE 6,1 DEC 0 WID 6  PIC \"\" AS \"\""))
        << code.toStdString();
}

TEST(PrintReportAclCommand, WithoutFieldsOnlyTheSourceClause) {
    ReportReaderController c;
    EXPECT_EQ(generatePrintReportAclCode(c), "IMPORT PRINT TO i_Report \"C:/ACL/i_Report.FIL\" FROM \"Report.txt\" 0");
}

TEST(PrintReportAclCommand, RefusesQuotesAndLineBreaksInWrittenValues) {
    struct Case {
        std::function<void(ReportReaderController &)> change;
        QString message;
    };
    const Case cases[] = {
        {[](ReportReaderController &c) { c.setTableName("In\"v"); },
         "The table name \"In\"v\" holds a double quote, which the ACL IMPORT PRINT command cannot carry."},
        {[](ReportReaderController &c) { c.createField("A\nB", 0, 1, LineType::data, "String"); },
         "The field name \"A B\" holds a line break, which the ACL IMPORT PRINT command cannot carry."},
        {[](ReportReaderController &c) {
             c.addFilter({LineType::data, 0, "say \"hi\"", MatchType::exact});
         },
         "The line test \"say \"hi\"\" holds a double quote, which the ACL IMPORT PRINT command cannot carry."},
        {[](ReportReaderController &c) { c.loadReportFromText("x", QStringLiteral("C:/a\"b.txt")); },
         "The report path \"C:/a\"b.txt\" holds a double quote, which the ACL IMPORT PRINT command cannot carry."},
    };
    for (const Case &test : cases) {
        ReportReaderController c;
        c.createField("Amount", 35, 45, LineType::data, "Number");
        test.change(c);
        EXPECT_EQ(printReportAclCommandProblem(c), test.message);
        EXPECT_THROW(generatePrintReportAclCode(c), std::runtime_error);
    }
    // A quote in a filter that is never written (a kind without fields) is no problem.
    ReportReaderController c;
    c.createField("Amount", 35, 45, LineType::data, "Number");
    c.addFilter({LineType::footer, 0, "\"", MatchType::exact});
    EXPECT_EQ(printReportAclCommandProblem(c), std::nullopt);
}

TEST(PrintReportAclCommand, FindsAFieldsClauseByItsShape) {
    ReportReaderController c;
    c.loadReportFromText("x", QStringLiteral("Amount.txt"));
    c.setTableName("Amount");
    c.createField("Amount (net.)", 35, 45, LineType::data, "Number");
    c.createField("Qty", 0, 3, LineType::data, "Number");
    // A pasted command may name a field twice: the first clause is the one.
    const QString code =
        generatePrintReportAclCode(c) + " FIELD \"Qty\" C AT 1,9 SIZE 2,1 DEC 0 WID 2  PIC \"\" AS \"\"";
    const auto clauseOf = [&](const QString &name) {
        const auto found = findPrintReportAclFieldClause(code, name);
        return (found ? code.mid(found->first, found->second) : QStringLiteral("<none>")).toStdString();
    };
    // Metacharacters in the name are taken as written; the table and the file of that name are passed over.
    EXPECT_EQ(clauseOf("Amount (net.)"), "FIELD \"Amount (net.)\" N AT 1,36 SIZE 10,1 DEC 2 WID 10  PIC \"\" AS \"\"");
    EXPECT_EQ(clauseOf("Qty"), "FIELD \"Qty\" N AT 1,1 SIZE 3,1 DEC 2 WID 3  PIC \"\" AS \"\"");
    EXPECT_EQ(clauseOf("Amount"), "<none>");
    EXPECT_EQ(clauseOf("Amount (net)"), "<none>");
}

// Filters other than an Exact match are written as the literal test of their text: the notes say per kind what
// ACL keeps against what the reader keeps, and a flow's stored definition carries them to its run.
TEST(PrintReportAclCommand, SaysWhatTheLiteralTestKeepsOfOtherFilters) {
    QTemporaryDir dir;
    const QString report = dir.filePath("r.txt");
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Class: A\n00000 one\n00017 two\n00042 three\nClass: B\n");
    out.close();
    ReportReaderController c;
    c.loadReportFromText(QStringLiteral("Class: A\n00000 one\n00017 two\n00042 three\nClass: B\n"), report);
    c.setTableName("R");
    c.createField("No", 0, 5, LineType::data, "Number");
    c.createField("Class", 7, 8, LineType::header, "String");
    c.addFilter({LineType::data, 0, "00000", MatchType::numeric});
    c.addFilter({LineType::header, 0, "Class:", MatchType::exact}); // carries: nothing to say
    const QStringList notes = printReportAclFilterNotes(c);
    EXPECT_EQ(notes,
              QStringList{"The data line filter \"Numeric\" at column 1 cannot be written in ACL's IMPORT PRINT "
                          "command, which tests for an exact text: it is written as the text \"00000\" at "
                          "column 1, so of the lines read here ACL keeps 1 line as data lines where the reader "
                          "keeps 3 lines. Only an Exact match filter carries into ACL as the reader applies it."});

    RaruzazizTask task({.id = "t1", .type = "Import Data", .name = "Import R"});
    task.printReportJson = generatePrintReportJsonForConfig(c);
    QStringList carried;
    const QHash<QString, QString> codes = buildPrintReportAclCodeByTaskId({task}, &carried);
    ASSERT_TRUE(codes.contains("t1"));
    EXPECT_TRUE(codes.value("t1").contains("TEST 0 0 AT 1,1,1 7 \"00000\"")) << codes.value("t1").toStdString();
    EXPECT_EQ(carried, QStringList{"Import R: " + notes.first()});
}
