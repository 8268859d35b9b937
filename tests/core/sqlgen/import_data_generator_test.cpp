#include "sqlgen/import_data_generator.h"

#include "sqlgen/sql_generator.h"
#include "importers/import_data_table_name.h"
#include "importers/parquet/parquet_import_sql.h"
#include "sqlgen_fixtures.h"
#include "text/duckdb_cast_sql.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::GenTask;
using test::ScriptHarness;

struct ImportSpec {
    QString inputData;
    QString outputTableName;
    QString name = QStringLiteral("Task 3");
    FieldList fields;
    std::optional<QString> printReportJson;
    std::optional<QString> excelImportJson;
    std::optional<QString> restApiImportJson;
    std::optional<QString> jsonImportJson;
    std::optional<QString> googleSheetsImportJson;
};

GenTask importTask(const ImportSpec &spec) {
    return GenTask({.id = "i",
                    .inputData = spec.inputData,
                    .name = spec.name,
                    .outputTableName = spec.outputTableName,
                    .type = TaskType::importData,
                    .printReportJson = spec.printReportJson,
                    .excelImportJson = spec.excelImportJson,
                    .restApiImportJson = spec.restApiImportJson,
                    .jsonImportJson = spec.jsonImportJson,
                    .googleSheetsImportJson = spec.googleSheetsImportJson,
                    .availableFields = spec.fields});
}

QString generate(const ImportSpec &spec, const QString &level = QStringLiteral("medium")) {
    const QList<GenTask> tasks{importTask(spec)};
    return generateImportDataSql({tasks.first(), nullptr, tasks, level, QString(), false});
}

std::string failureOf(const ImportSpec &spec) {
    try {
        generate(spec);
    } catch (const std::exception &error) {
        return error.what();
    }
    return "no failure";
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

const QString kExcelJson = R"({"filePath":"{{vFolder}}/b.xlsx","sheetName":"S","tableName":"  ",)"
                           R"("columnNames":["Who"],"columnTypes":["string"]})";

TEST(ImportDataGenerator, CsvStatementCastsEachKeptFieldAndRuns) {
    ScriptHarness harness;
    const QString path =
        writeFile(harness.dir, "orders.csv",
                  "a\nb\nc\nAmount;Day;Name;Junk\n\"1,234.5\";2024-03-15;Ann;x\nnone;2024-02-30;Bob;y\n");
    const FieldList fields{AclField("Amount", "Numeric", 1, 12), AclField("Day", "Date", 2, 10),
                           AclField("Name", "Character", 3, 20), AclField("Junk", "Ignore", 4, 0)};
    const QString sql =
        generate({.inputData = "CSV|" + path + "|;|ignoreRows=3", .outputTableName = "Task 3", .fields = fields});
    EXPECT_EQ(sql, "-- Reading CSV file: " + path + "\nCREATE OR REPLACE TABLE main.\"orders\" AS\nSELECT\n  " +
                       duckDbStringColumnToDecimalExpr("#1", 2) + " AS \"Amount\",\n  " +
                       duckDbStringColumnToDateExpr("#2") +
                       " AS \"Day\",\n  CAST(#3 AS VARCHAR) AS \"Name\"\n"
                       "FROM read_csv('" +
                       path + "', delim=';', header=true, all_varchar=true, skip=3);\n");
    harness.runScript(sql);
    EXPECT_EQ(harness.rows("SELECT * FROM orders ORDER BY Name"),
              QStringList({"1234.50|2024-03-15|Ann", "NULL|NULL|Bob"}));
}

TEST(ImportDataGenerator, CsvWithoutFieldsLetsTheEngineDetectAndHighCommentsDescribeFields) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "plain.txt", "A,B\n1,2\n");
    const QString autoDetect = "CREATE OR REPLACE TABLE main.\"Mine\" AS SELECT * FROM read_csv_auto('" + path +
                               "', delim=',', header=true);\n";
    EXPECT_EQ(generate({.inputData = path, .outputTableName = " Mine "}),
              "-- Reading CSV file: " + path + "\n" + autoDetect);
    EXPECT_TRUE(generate({.inputData = path, .outputTableName = "Mine", .fields = {AclField("A", "Ignore", 1, 0)}})
                    .contains(autoDetect));
    EXPECT_EQ(generate({.inputData = "CSV|" + path + "|,", .outputTableName = "Mine"}, "high"),
              "-- Task: Task 3 - Importing data from CSV|" + path + "|,\n-- Reading CSV file: " + path + "\n" +
                  autoDetect + "\n-- Field definitions from CSV:\n--   Fields will be auto-detected by the engine\n");
    const QString described = generate({.inputData = path,
                                        .fields = {AclField("A", "Numeric", 1, 8, 3), AclField("B", "Character", 2, 20),
                                                   AclField("C", "Ignore", 3, 0)}},
                                       "high");
    EXPECT_TRUE(described.endsWith("-- Field definitions from CSV:\n--   A: Numeric (8, 3 decimals)\n"
                                   "--   B: Character (20 chars)\n--   C: Ignore (not imported)\n"))
        << described.toStdString();
}

TEST(ImportDataGenerator, ParquetStatementsAndTheirComments) {
    ScriptHarness harness;
    const QString path = harness.dir.filePath("sales 2024.parquet");
    harness.run("COPY (SELECT 1 AS id, '3.456' AS amount, 'x' AS note) TO '" + path + "' (FORMAT parquet)");
    const QString input = "PARQUET|  " + path + "  ";
    const FieldList kept{AclField("id", "Numeric", 1, 0, 0, QString("parquet_keep:INTEGER")),
                         AclField("amount", "Character", 2, 0, std::nullopt, QString("parquet_keep:VARCHAR")),
                         AclField("note", "Character", 3, 0, std::nullopt, QString("parquet_keep:VARCHAR"))};
    EXPECT_EQ(generate({.inputData = input, .fields = kept}),
              "-- Reading Parquet file: " + path +
                  "\nCREATE OR REPLACE TABLE main.\"sales 2024\" AS SELECT * FROM read_parquet('" + path + "');\n");
    const FieldList typed{AclField("id", "Numeric", 1, 0, 0, QString("parquet_keep:INTEGER")),
                          AclField("amount", "Numeric", 2, 0, 1), AclField("note", "Ignore", 3, 0)};
    const QString sql = generate({.inputData = input, .outputTableName = "Typed", .fields = typed}, "high");
    EXPECT_EQ(sql, "-- Task: Task 3 - Importing Parquet from " + path + "\n-- Reading Parquet file: " + path +
                       "\nCREATE OR REPLACE TABLE main.\"Typed\" AS\nSELECT\n  \"id\" AS \"id\",\n  " +
                       parquetColumnCastExpr({"amount", "numeric", {}, {}, 1}) + " AS \"amount\"\nFROM read_parquet('" +
                       path +
                       "');\n\n-- Field definitions from Parquet:\n--   id: As file\n--   amount: Numeric\n"
                       "--   note: Ignore (not imported)\n");
    harness.runScript(sql);
    EXPECT_EQ(harness.rows("SELECT * FROM Typed"), QStringList({"1|3.5"}));
    EXPECT_TRUE(generate({.inputData = input}, "high").endsWith("--   Fields will use Parquet / engine types\n"));
    EXPECT_EQ(failureOf({.inputData = input, .fields = {AclField("id", "Ignore", 1, 0)}}),
              "Parquet import has no columns to import (all columns are Ignore).");
}

TEST(ImportDataGenerator, MissingSourceFilesRaise) {
    const std::pair<QString, std::string> cases[] = {
        {"PARQUET| /no/such.parquet ",
         "Parquet file does not exist: /no/such.parquet\nPlease ensure the file is available."},
        {"CSV|/no/such.csv|;|ignoreRows=2",
         "CSV file does not exist: /no/such.csv\nPlease ensure the file is available."},
        // a word that is no keyword is a path
        {"Orders", "CSV file does not exist: Orders\nPlease ensure the file is available."},
        {"excel", "CSV file does not exist: excel\nPlease ensure the file is available."},
    };
    for (const auto &[input, message] : cases)
        EXPECT_EQ(failureOf({.inputData = input}), message) << input.toStdString();
}

TEST(ImportDataGenerator, ExcelBecomesAnApplicationCommand) {
    const QString command =
        R"(-- Import Data (Excel) - app-interpreted command
IMPORT EXCEL INTO "Sheet ""A""" FROM CONFIG '{"version":1,"filePath":"{{vFolder}}/b.xlsx","sheetName":"S",)"
        R"("useFirstRowAsHeader":false,"ignoreFirstRows":0,"columnNames":["Who"],"columnTypes":["string"],)"
        R"("columnDateFormats":[""],"columnDateTimeFormats":[""],"columnDecimals":[0]}';
)";
    // A blank table name in the configuration takes the task's output table name.
    EXPECT_EQ(generate({.inputData = "EXCEL", .outputTableName = " Sheet \"A\" ", .excelImportJson = kExcelJson}),
              command);
    EXPECT_EQ(generate({.inputData = "EXCEL",
                        .outputTableName = "Sheet \"A\"",
                        .fields = {AclField("Who", "Character", 1, 255)},
                        .excelImportJson = kExcelJson},
                       "high"),
              "-- Task: Task 3 - Importing data from EXCEL\n-- Import Data (Excel): \"Sheet \"\"A\"\"\"\n"
              "-- Executed app-side (KTO IMPORT EXCEL) when this statement runs; supports {{variable}} paths "
              "(e.g. group loop vGroupField).\n" +
                  command + "\n-- Output columns:\n--   Who: Character\n");
    EXPECT_EQ(generate({.inputData = "EXCEL", .outputTableName = "Out", .excelImportJson = "{broken"}),
              "-- Import Data (Excel): \"Out\"\n-- Import is executed by the app from saved wizard JSON when IMPORT "
              "EXCEL runs.\n");
    const QString none = "-- No CSV file specified (Excel/Print Report import not generated)\n";
    EXPECT_EQ(generate({.inputData = "EXCEL", .excelImportJson = "  "}), none);
    EXPECT_EQ(generate({.inputData = "EXCEL"}, "high"), "-- Task: Task 3 - Importing data from EXCEL\n" + none);
    EXPECT_EQ(generate({.inputData = "JSON", .excelImportJson = kExcelJson}), none); // the kind word decides
}

TEST(ImportDataGenerator, SourcesImportedBeforeTheScriptAreOnlyComments) {
    const QString rest = R"({"url":"https://api/x","authMode":"bearer_token","secretName":"Api","tableName":"Orders",)"
                         R"("columnNames":["id"],"columnTypes":["numeric"]})";
    const QString json = R"({"filePath":"/d/o.json","tableName":"","columnNames":["id"],"columnTypes":["string"]})";
    const QString sheets =
        R"({"spreadsheetUrl":"u","spreadsheetId":"x","sheetGid":"0","sheetName":"Tab","tableName":"Sheet",)"
        R"("columnNames":[],"columnTypes":[]})";
    EXPECT_EQ(
        generate({.inputData = "REST_API", .restApiImportJson = rest}),
        "-- Import Data (REST API): \"Orders\"\n-- Executed app-side before script execution. SQL-style "
        "representation:\n"
        "-- Import Data (REST API) - app-interpreted command\n"
        R"(-- IMPORT REST API INTO "Orders" FROM CONFIG '{"version":1,"url":"https://api/x","authMode":"bearer_token",)"
        R"("apiKeyHeaderName":"X-API-Key","secretName":"Api","recordsPath":[],"columnNames":["id"],"sourceKeys":["id"],)"
        R"("columnTypes":["numeric"],"columnDateFormats":[""],"columnDateTimeFormats":[""],"columnDecimals":[2]}';)"
        "\n");
    EXPECT_TRUE(
        generate({.inputData = "REST_API", .restApiImportJson = rest}, "high")
            .startsWith("-- Task: Task 3 - Importing data from REST_API\n-- Import Data (REST API): \"Orders\"\n"));
    const QString jsonSql = generate({.inputData = "JSON", .outputTableName = "Items", .jsonImportJson = json});
    EXPECT_TRUE(jsonSql.contains("-- IMPORT JSON INTO \"Items\" FROM CONFIG '{\"version\":1,\"filePath\":\"/d/o.json\","
                                 "\"recordsPath\":[],\"tableName\":\"Items\""))
        << jsonSql.toStdString();
    EXPECT_TRUE(generate({.inputData = "GOOGLE_SHEETS", .googleSheetsImportJson = sheets})
                    .startsWith("-- Import Data (Google Sheets): \"Sheet\"\n"));
    for (const QString &sql : {generate({.inputData = "REST_API", .restApiImportJson = rest}), jsonSql})
        for (const QString &line : sql.split('\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(line.startsWith("--")) << line.toStdString();
    EXPECT_EQ(
        generate({.inputData = "JSON", .name = "T9", .jsonImportJson = R"({"filePath":"f"})"}),
        "-- Import Data (JSON): \"T9\"\n-- Import is executed by the app from saved wizard JSON before the rest of "
        "the script runs.\n");
}

TEST(ImportDataGenerator, PrintReportBecomesAnApplicationCommand) {
    const QString definition =
        R"( {"formatVersion":1,"import":{"fromFile":"r.txt","toTable":"Rep'orts"},"fields":[]} )";
    EXPECT_EQ(
        generate({.inputData = "PRINT_REPORT", .outputTableName = "Task 3", .printReportJson = definition}, "high"),
        "-- Task: Task 3 - Importing data from PRINT_REPORT\n"
        "-- Task: Task 3 - Importing print report into \"Rep'orts\"\n"
        "-- Executed app-side (KTO IMPORT PRINT REPORT); not sent to the DuckDB SQL parser.\n"
        "-- Import Data (Print Report) - app-interpreted command\n"
        "IMPORT PRINT REPORT INTO \"Rep'orts\" FROM CONFIG '{\n  \"import\": {\n    \"fromFile\": \"r.txt\"\n  },\n"
        "  \"fields\": []\n}';\n");
}

TEST(ImportDataGenerator, TheStepCreatesTheTableTheNextStepReads) {
    ScriptHarness harness;
    const QString path = writeFile(harness.dir, "sales.2024.csv", "Region,Amount\nN,5\nS,20\n");
    const QList<GenTask> tasks{
        GenTask({.connections = {{"e"}},
                 .id = "i",
                 .inputData = "CSV|" + path + "|,",
                 .name = "Task 3",
                 .outputTableName = "Task_3",
                 .type = TaskType::importData}),
        test::genTask({.id = "e",
                       .type = TaskType::extractData,
                       .position = {0, 100},
                       .filter = "Amount > 10",
                       .name = "Task004"}),
    };
    SqlScriptRequest request{.tasks = tasks, .projectName = "p"};
    const QString script = SqlGenerator::generateSqlCode(request).text;
    EXPECT_EQ(harness.runScript(script), 2) << script.toStdString();
    EXPECT_EQ(harness.rows("SELECT Region FROM Task004"), QStringList({"S"}));
    EXPECT_EQ(harness.tables(), QStringList({"Task004", "sales.2024"}));
}

TEST(ImportDataGenerator, TableNamesOfEmbeddedConfigurations) {
    const QString named = R"({"filePath":"f","sheetName":"S","tableName":" Book ","columnNames":[],"columnTypes":[]})";
    const QString rest = R"({"tableName":"Api","columnNames":[],"columnTypes":[]})";
    struct Case {
        ImportSpec spec;
        const char *table;
    };
    const Case cases[] = {
        {{.inputData = "EXCEL", .outputTableName = "Out", .excelImportJson = named}, "Book"},
        {{.inputData = "EXCEL", .outputTableName = " Out ", .excelImportJson = kExcelJson}, "Out"},
        {{.inputData = "EXCEL", .outputTableName = "Task_3", .excelImportJson = kExcelJson}, "Task 3"},
        // an unreadable configuration gives way to the next one
        {{.inputData = "REST_API", .excelImportJson = "{", .restApiImportJson = rest}, "Api"},
        {{.inputData = "EXCEL", .outputTableName = "Out", .excelImportJson = "{"}, "Out"},
        {{.inputData = "PRINT_REPORT",
          .outputTableName = "Task 3",
          .printReportJson = R"({"import":{"toTable":"R"}})",
          .excelImportJson = named},
         "R"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getImportDataOutputTableName(importTask(c.spec)), c.table) << c.spec.outputTableName.toStdString();
}

TEST(ImportDataGenerator, CredentialsStayPlaceholders) {
    const QString rest =
        R"({"url":"https://api/x?key={{SECRET.Api.Token}}","authMode":"api_key_header","secretName":"Api",)"
        R"("tableName":"T","columnNames":["id"],"columnTypes":["string"]})";
    const QString sql = generate({.inputData = "REST_API", .restApiImportJson = rest}, "high");
    EXPECT_TRUE(sql.contains("\"url\":\"https://api/x?key={{SECRET.Api.Token}}\"")) << sql.toStdString();
    EXPECT_TRUE(sql.contains("\"secretName\":\"Api\""));
}

} // namespace
} // namespace kto
