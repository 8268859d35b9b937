/*
 * Checks the path of a CSV import from its stored task text to the table it creates. The first
 * tests turn path, delimiter and skipped line count into one string and back; the next compare the
 * SQL text built from such values and the column types, and the casts inside it. Line and record
 * splitting is tested on its own, without a database. The last two tests write real files and run
 * the built statements through ScriptHarness, so the SQL is also judged by the rows it loads.
 */
#include "importers/csv/csv_import_sql.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "text/duckdb_cast_sql.h"

#include "../sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::ScriptHarness;

TEST(CsvImportTaskEncoding, EncodesDelimitersAndCounts) {
    // A tab is stored as a backslash and a "t", and a count of zero or less leaves the ignoreRows
    // part out.
    EXPECT_EQ(encodeCsvImportTaskInputData("C:\\a.csv", "\t", 0), "CSV|C:\\a.csv|\\t");
    EXPECT_EQ(encodeCsvImportTaskInputData("C:\\a.csv", ";", -3), "CSV|C:\\a.csv|;");
    // The three bars are a separator, the delimiter itself and another separator.
    EXPECT_EQ(encodeCsvImportTaskInputData("C:\\a.csv", "|", 3), "CSV|C:\\a.csv|||ignoreRows=3");
    EXPECT_EQ(decodeCsvDelimiterFromStorage(encodeCsvDelimiterForStorage("\t")), "\t");
}

TEST(CsvImportTaskEncoding, DecodesEveryForm) {
    struct Case {
        QString text;
        std::optional<CsvImportTaskInput> decoded;
    };
    // A bar can be separator or delimiter, so the order of checks matters: three bars before a
    // valid ignoreRows mean the delimiter "|", while two mean an empty one, read as a comma. A
    // suffix whose count is not a usable number (x5, -1, or 99999999999, too large for 32 bits)
    // stays part of the delimiter, and the count is 0. The path is trimmed only when no delimiter
    // follows it, yet a blank path is refused either way. The "CSV" prefix is case-sensitive.
    const Case cases[] = {
        {"CSV|C:\\data\\a.txt|||ignoreRows=3", CsvImportTaskInput{"C:\\data\\a.txt", "|", 3}},
        {"CSV|  C:\\a.csv  ", CsvImportTaskInput{"C:\\a.csv", ",", 0}},
        {"CSV|  C:\\a.csv|;", CsvImportTaskInput{"  C:\\a.csv", ";", 0}},
        {"CSV|C:\\a.csv|;|ignoreRows=x5", CsvImportTaskInput{"C:\\a.csv", ";|ignoreRows=x5", 0}},
        {"CSV|C:\\a.csv||ignoreRows=4", CsvImportTaskInput{"C:\\a.csv", ",", 4}},
        {"CSV|C:\\a.csv|,|ignoreRows=-1", CsvImportTaskInput{"C:\\a.csv", ",|ignoreRows=-1", 0}},
        {"CSV|C:\\a.csv|,|ignoreRows=99999999999", CsvImportTaskInput{"C:\\a.csv", ",|ignoreRows=99999999999", 0}},
        {"CSV|C:\\a.csv|\\t", CsvImportTaskInput{"C:\\a.csv", "\t", 0}},
        {"CSV|   ", std::nullopt},
        {"CSV| |;", std::nullopt},
        {"csv|C:\\a.csv|;", std::nullopt},
        {"C:\\a.csv", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeCsvImportTaskInputData(c.text), c.decoded) << c.text.toStdString();
}

TEST(CsvImportTaskEncoding, ValidDelimiters) {
    // One to eight characters pass, so "12345678" is the longest accepted; a line feed or carriage
    // return is refused even beside a usable character.
    for (const char *valid : {"::", " ", "12345678", "|", "\t"})
        EXPECT_TRUE(isValidCsvDelimiter(valid)) << valid;
    for (const char *invalid : {"", "123456789", ";\n", "\r"})
        EXPECT_FALSE(isValidCsvDelimiter(invalid)) << invalid;
}

TEST(CsvImportSql, TypedAndAutoDetectedStatements) {
    // The decimal expression comes from the shared helper, so this pins the statement around it
    // and not the cast's own text.
    EXPECT_EQ(buildCreateOrReplaceTableFromCsvSql({{"Region", "string"}, {"Amount", "numeric", {}, {}, 2}}, ";",
                                                  "C:\\in\\s.csv", 2, "Sales"),
              "CREATE OR REPLACE TABLE main.\"Sales\" AS\nSELECT\n"
              "  CAST(\"Region\" AS VARCHAR) AS \"Region\",\n  " +
                  duckDbStringColumnToDecimalExpr("\"Amount\"", 2) +
                  " AS \"Amount\"\n"
                  "FROM read_csv('C:\\in\\s.csv', delim=';', header=true, all_varchar=true, skip=2)");
    // With no column specs the engine detects the types. The stored form of the tab is turned into
    // a real one, quotes are doubled in both path and table name, and a count of 0 writes no skip
    // argument.
    EXPECT_EQ(buildCreateOrReplaceTableFromCsvSql({}, "\\t", "/d/it's.tsv", 0, "a\"b"),
              "CREATE OR REPLACE TABLE main.\"a\"\"b\" AS SELECT * FROM read_csv_auto('/d/it''s.tsv', delim='\t', "
              "header=true)");
    // "Ignore" matches in any letter case, but "Numeric" is not the key "numeric" and falls back
    // to VARCHAR. Both specs share one name, so dropping the first must not drop the second.
    EXPECT_EQ(buildCreateOrReplaceTableFromCsvSql({{"x\"y", "Ignore"}, {"x\"y", "Numeric"}}, ",", "f", -4, "t"),
              "CREATE OR REPLACE TABLE main.\"t\" AS\nSELECT\n  CAST(\"x\"\"y\" AS VARCHAR) AS \"x\"\"y\"\n"
              "FROM read_csv('f', delim=',', header=true, all_varchar=true)");
    try {
        buildCreateOrReplaceTableFromCsvSql({{"a", "ignore"}, {"b", "IGNORE"}}, ",", "f", 0, "t");
        // Reached only if nothing was thrown; without it a call that returned normally would pass.
        ADD_FAILURE() << "all columns ignored";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "CSV import has no columns to import (all columns are Ignore).");
    }
}

TEST(CsvImportSql, ColumnCasts) {
    struct Case {
        CsvColumnImportSpec spec;
        const char *contains;
        const char *lacks;
    };
    // Decimals are held to 0 through 8, so 12 becomes DECIMAL(38, 8) and -1 becomes DECIMAL(38,
    // 0). The third member of each case proves an absence: a column with a known format id must
    // not also try the other formats.
    const Case cases[] = {
        {{"c", "numeric", {}, {}, 12}, "AS DECIMAL(38, 8))", "VARCHAR"},
        {{"c", "numeric", {}, {}, -1}, "AS DECIMAL(38, 0))", "VARCHAR"},
        {{"c", "date", QString("eu_dmy_dash")}, "'%d-%m-%Y'", "%m/%d/%Y"},
        // an unknown id: the general recognition tries every common form
        {{"c", "date", QString("noSuchId")}, "'%m/%d/%Y'", "TIMESTAMP"},
        {{"c", "datetime", {}, QString("us_mdy_datetime")}, "'%m/%d/%Y %H:%M:%S'", "%Y-%m-%dT"},
        {{"c", "datetime"}, "'%Y-%m-%dT%H:%M:%S'", "DATE"},
        {{"c", "Numeric"}, "CAST(\"c\" AS VARCHAR)", "DECIMAL"},
    };
    for (const Case &c : cases) {
        const QString expression = csvColumnCastExpr("\"c\"", c.spec);
        EXPECT_TRUE(expression.contains(c.contains) && !expression.contains(c.lacks)) << expression.toStdString();
    }
}

TEST(CsvImportSql, TypeKeysFromFieldTypes) {
    // Matching is case-sensitive: "Numeric" gives a number, while "numeric" becomes "string" like
    // any unknown type. Both spellings of Datetime are accepted.
    const std::pair<const char *, const char *> cases[] = {
        {"Numeric", "numeric"}, {"Date", "date"},      {"Datetime", "datetime"}, {"DateTime", "datetime"},
        {"Ignore", "ignore"},   {"numeric", "string"}, {"Logical", "string"},    {"", "string"},
    };
    for (const auto &[type, key] : cases)
        EXPECT_EQ(csvTypeKeyFromAclType(type), key) << type;
}

TEST(CsvImportSql, PreviewLineSplitting) {
    EXPECT_EQ(parseDelimitedCsvLine("a::b::", "::"), QStringList({"a", "b", ""}));
    EXPECT_EQ(parseDelimitedCsvLine(R"(x,"a, ""q"" b",z)", ","), QStringList({"x", "a, \"q\" b", "z"}));
    // An unclosed quote runs to the end of the line and takes the delimiter with it.
    EXPECT_EQ(parseDelimitedCsvLine(R"(a,"open, rest)", ","), QStringList({"a", "open, rest"}));
    // An empty line still gives one empty field, and an empty delimiter leaves the line whole.
    EXPECT_EQ(parseDelimitedCsvLine("", ","), QStringList({""}));
    EXPECT_EQ(parseDelimitedCsvLine("a,b", ""), QStringList({"a,b"}));
}

TEST(CsvImportSql, PreviewRecordsKeepQuotedLineBreaks) {
    // The lines come without their line ends, so a record spanning several is joined with "\n"
    // again: the empty line between "two" and "lines" comes back as two breaks in a row.
    const struct {
        const char *name;
        QStringList lines;
        QList<QStringList> records;
        const char *delimiter = ",";
    } cases[] = {
        {"a break in the header and in a field",
         {"\"first", "name\",b", "1,\"two", "", "lines\"", "3,4"},
         {{"first\nname", "b"}, {"1", "two\n\nlines"}, {"3", "4"}}},
        {"doubled quotes keep the field open",
         {"a,\"say \"\"hi", "there\"\"\"", "x,y"},
         {{"a", "say \"hi\nthere\""}, {"x", "y"}}},
        // A quote inside a field opens nothing, so the next line stays a record of its own.
        {"a quote mid-field", {"5\" screen,x", "b,y"}, {{"5 screen,x"}, {"b", "y"}}},
        // A quote that no held line closes (a stray one, or a record cut by the read) ends at its line.
        {"never closed", {"a,\"open", "b,c"}, {{"a", "open"}, {"b", "c"}}},
        {"another delimiter", {"x|\"1|", "2\"|z"}, {{"x", "1|\n2", "z"}}, "|"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseDelimitedCsvRecords(c.lines, c.delimiter), c.records) << c.name;
}

TEST(CsvImportSql, StatementsLoadAFile) {
    ScriptHarness harness;
    const QString path = harness.dir.filePath("it's sales.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("exported by a tool\nRegion;Amount;Day;Note\nNorth;\"1,234.5\";03/15/2024;x\nSouth;n/a;02/30/2024;y\n");
    // QFile buffers its writes, so the file must be closed before the engine reads it.
    file.close();
    // Skipping one line passes over the text above the header, so that Region;Amount;Day;Note
    // names the columns.
    harness.run(buildCreateOrReplaceTableFromCsvSql({{"Region", "string"},
                                                     {"Amount", "numeric", {}, {}, 1},
                                                     {"Day", "date", QString("usMdySlash")},
                                                     {"Note", "ignore"}},
                                                    ";", path, 1, "Sales \"2024\""));
    EXPECT_EQ(harness.columns("\"Sales \"\"2024\"\"\""), QStringList({"Region", "Amount", "Day"}));
    // Unreadable values and impossible dates become NULL instead of failing the load.
    EXPECT_EQ(harness.rows("SELECT * FROM \"Sales \"\"2024\"\"\" ORDER BY 1"),
              QStringList({"North|1234.5|2024-03-15", "South|NULL|NULL"}));
    // Detection gets the same skip, and the count of 2 shows that neither the leading line nor the
    // header was loaded as data.
    harness.run(buildCreateOrReplaceTableFromCsvSql({}, ";", path, 1, "auto"));
    EXPECT_EQ(harness.rows("SELECT count(*), min(Region) FROM auto"), QStringList({"2|North"}));
}

TEST(CsvImportSql, NumbersKeepEveryDigitTheFileWrote) {
    // Ids and amounts past the 15 digits a double holds, as a ledger export writes them.
    ScriptHarness harness;
    const QString path = harness.dir.filePath("ledger.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 9007199254740993 is 2^53 + 1, which a double would round to an even neighbour, so any detour
    // through one shows in the result.
    file.write("Id,Amount\n9007199254740993,12345678901234567.89\n\"123,456,789,012,345,678\",0.125\n"
               "99999999999999999999,2.5E-3\n");
    file.close();
    harness.run(buildCreateOrReplaceTableFromCsvSql({{"Id", "numeric", {}, {}, 0}, {"Amount", "numeric", {}, {}, 2}},
                                                    ",", path, 0, "Ledger"));
    // Casting to VARCHAR compares the stored digits themselves. At two decimals 0.125 rounds to
    // 0.13 and 2.5E-3, which is 0.0025, to 0.00. The rows sort by value, with 16, 18 and 20
    // digits, not as text.
    EXPECT_EQ(
        harness.rows("SELECT Id::VARCHAR, Amount::VARCHAR FROM Ledger ORDER BY Id"),
        QStringList({"9007199254740993|12345678901234567.89", "123456789012345678|0.13", "99999999999999999999|0.00"}));
}

} // namespace
} // namespace kto
