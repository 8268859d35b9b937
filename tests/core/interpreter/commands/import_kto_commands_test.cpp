#include "interpreter/commands/import_kto_commands.h"
#include "interpreter/script_failure.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

QString formatMessage(const std::function<void()> &call) {
    try {
        call();
    } catch (const ScriptFailure &error) {
        EXPECT_EQ(error.kind(), ScriptFailure::Kind::format);
        return error.message();
    }
    return "no failure";
}

TEST(ImportKtoCommandsTest, ConfigFormsRoundTripEveryKind) {
    for (ImportConfigKind kind : {ImportConfigKind::excel, ImportConfigKind::googleSheets, ImportConfigKind::json,
                                  ImportConfigKind::restApi, ImportConfigKind::odbc, ImportConfigKind::printReport}) {
        const QString text = buildImportConfigSqlCommand(kind, "my \"t\"", "{\"who\": \"O'Brien\"}");
        EXPECT_TRUE(text.contains("INTO \"my \"\"t\"\"\" FROM CONFIG '{\"who\": \"O''Brien\"}';")) << text.toStdString();
        // the executor hands the text from the command line on
        const QString payload = text.section('\n', 1);
        EXPECT_EQ(tryParseImportConfigCommand(kind, payload),
                  (ImportConfigCommand{"my \"t\"", "{\"who\": \"O'Brien\"}"}));
    }
    EXPECT_EQ(tryParseImportConfigCommand(ImportConfigKind::json, "-- c\n\nimport  json\ninto t from config '{\n}';;"),
              (ImportConfigCommand{"t", "{\n}"}));
    EXPECT_FALSE(tryParseImportConfigCommand(ImportConfigKind::excel, "-- c\nIMPORT EXCEL INTO t FROM CONFIG '{}'"));
    EXPECT_FALSE(tryParseImportConfigCommand(ImportConfigKind::json, "IMPORT ODBC INTO t FROM CONFIG '{}'"));
    EXPECT_EQ(parseImportPrintReportCommand("IMPORT PRINT REPORT INTO r FROM JSON '{}';"), (ImportConfigCommand{"r", "{}"}));
    EXPECT_EQ(formatMessage([] { parseImportPrintReportCommand("IMPORT PRINT REPORT INTO r"); }),
              "Expected IMPORT PRINT REPORT INTO ... FROM CONFIG ...");
}

TEST(ImportKtoCommandsTest, ExcelWorkbookFormAndItsOptions) {
    const QString head = "IMPORT EXCEL INTO \"T\" FROM '/d/it''s.xlsx' SHEET 'S 1'";
    EXPECT_EQ(parseImportExcelCommand(head + ";"), (ImportExcelOptions{"T", "/d/it's.xlsx", "S 1", true, 0}));
    EXPECT_EQ(parseImportExcelCommand(head + " OPTIONS (HEADER=0, IGNORE_ROWS=3)"),
              (ImportExcelOptions{"T", "/d/it's.xlsx", "S 1", false, 3}));
    for (const char *options : {"(IGNORE_ROWS=-2)", "(IGNORE_ROWS=x)", "()"})
        EXPECT_EQ(parseImportExcelCommand(head + " OPTIONS " + options).ignoreRows, 0);
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (header=yes)"); }),
              "Invalid HEADER option value: yes");
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (=1)"); }), "Invalid OPTIONS entry: =1");
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (HEADER=)"); }),
              "Invalid OPTIONS entry: HEADER=");
    EXPECT_EQ(formatMessage([] { parseImportExcelCommand("IMPORT EXCEL INTO t FROM x SHEET 's'"); }),
              "Expected IMPORT EXCEL INTO ... FROM ... SHEET ...");
}

TEST(ImportKtoCommandsTest, ProjectTableForms) {
    const ImportAclOptions acl{"a\"b", "C:\\Data\\It's.acl", "Src"};
    const QString text = buildImportProjectTableCommand(true, acl);
    EXPECT_EQ(text, "-- Import Data (ACL) - app-interpreted command\n"
                    "IMPORT ACL INTO \"a\"\"b\" FROM PROJECT 'C:/Data/It''s.acl' SOURCE \"Src\";");
    EXPECT_EQ(parseImportAclCommand(text.section('\n', 1)), (ImportAclOptions{"a\"b", "C:/Data/It's.acl", "Src"}));
    EXPECT_EQ(parseImportAclCommand("IMPORT ACL INTO t FROM PROJECT 'C:\\Data\\My  Project.acl'\nSOURCE s").projectPath,
              "C:\\Data\\My Project.acl");
    EXPECT_EQ(parseImportKtoCommand("IMPORT KTO INTO \"a\"\"b\" FROM PROJECT 'x.kto' SOURCE main"),
              (ImportKtoOptions{"a\"b", "x.kto", "main"}));
    EXPECT_EQ(parseImportAclCommand("IMPORT ACL INTO t FROM PROJECT 'x' SOURCE s;;").sourceTable, "s;");
    EXPECT_EQ(formatMessage([] { parseImportKtoCommand("IMPORT KTO INTO t FROM PROJECT x SOURCE s"); }),
              "Expected: IMPORT KTO INTO \"Table\" FROM PROJECT 'path\\to\\file.kto' SOURCE \"SourceTableName\"");
}

} // namespace
} // namespace kto
