#include "sqlgen/benford_generator.h"

#include "project/table_metadata_registry.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

QString benfordSql(const QString &config, const QString &level = QStringLiteral("medium"),
                   const QString &outputTableName = {}) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Ledger", .targets = {"t"}}),
        genTask({.id = "t",
                 .type = TaskType::benfordAnalysis,
                 .inputData = config,
                 .outputTableName = outputTableName,
                 .name = "Task003"})};
    return stepSql(generateBenfordAnalysisSql, tasks, "t", "o", level);
}

// Ledger(Amount VARCHAR) with the given values (NULL for an absent one), analysed into "Task003".
void analyse(ScriptHarness &h, const QStringList &values, const QString &config) {
    h.run("CREATE OR REPLACE TABLE \"Ledger\" (\"Amount\" VARCHAR)");
    for (const QString &value : values)
        h.run("INSERT INTO \"Ledger\" VALUES (" + (value == "NULL" ? value : "'" + value + "'") + ")");
    h.runScript(benfordSql(config));
}

TEST(BenfordGenerator, LeadingDigitsOfEachValue) {
    const struct {
        QString value;
        int digits;
        QStringList found; // the digit rows with a count of 1; empty when the value is left out
    } cases[] = {
        {"0.0045", 1, {"4"}},      {"0.0045", 2, {"45"}},
        {"0.0045", 3, {}}, // only two significant digits
        {"1e-05", 1, {"1"}},       {"1e-05", 2, {}},
        {"2.5e-07", 2, {"25"}},    {"2.5e-07", 3, {}}, // the exponent's digits are no significant digits
        {"5e+20", 1, {"5"}},       {"5e+20", 2, {}},   // one significant digit; its exponent gives none
        {"-5e+20", 1, {}},         {"1.234e+20", 3, {"123"}},
        {"5", 2, {"50"}}, // DuckDB writes 5.0
        {"-312.5", 1, {}},         {"0", 1, {}},
        {"NULL", 1, {}},           {"n/a", 1, {}},
        {"987654321", 3, {"987"}},
    };
    ScriptHarness h;
    for (const auto &c : cases) {
        analyse(h, {c.value}, "Amount|" + QString::number(c.digits));
        EXPECT_EQ(h.rows("SELECT digit FROM \"Task003\" WHERE actual_count = 1"), c.found)
            << c.value.toStdString() << " " << c.digits;
    }
}

TEST(BenfordGenerator, ExpectedPercentagesCoverTheWholeDigitRange) {
    ScriptHarness h;
    analyse(h, {"1"}, "Amount");
    EXPECT_EQ(h.rows("SELECT digit, expected_percent FROM \"Task003\""),
              (QStringList{"1|30.103", "2|17.6091", "3|12.4939", "4|9.691", "5|7.9181", "6|6.6947", "7|5.7992",
                           "8|5.1153", "9|4.5757"}));
    const struct {
        QString config;
        QString rows;
    } ranges[] = {{"Amount|2", "90|10|4.1393|99|0.4365"}, {"Amount | 3 ", "900|100|0.4321|999|0.0435"}};
    for (const auto &r : ranges) {
        analyse(h, {"1"}, r.config);
        EXPECT_EQ(h.rows("SELECT count(*), min(digit), max(expected_percent), max(digit), min(expected_percent) "
                         "FROM \"Task003\""),
                  QStringList{r.rows});
    }
}

TEST(BenfordGenerator, CountsPercentagesScoresAndFlags) {
    ScriptHarness h;
    analyse(h, {"1", "10.5", "2", "-7", "0"}, "Amount");
    const QString columns =
        "digit, actual_count, expected_count, actual_percent, expected_percent, difference_percent, "
        "difference_count, z_score, chi_square_component, risk_flag";
    EXPECT_EQ(h.rows("SELECT " + columns + " FROM \"Task003\" WHERE digit IN (1, 2, 9)"),
              (QStringList{"1|2|0.9031|66.6667|30.103|36.5637|1.0969|1.1543|1.3323|High",
                           "2|1|0.5283|33.3333|17.6091|15.7242|0.4717|0.649|0.4212|High",
                           "9|0|0.1373|0.0|4.5757|-4.5757|-0.1373|-0.3705|0.1373|Medium"}));
    EXPECT_EQ(h.columns("\"Task003\"").join(", "), columns);

    // Nothing qualifies: every digit has its row, the shares of nothing.
    analyse(h, {"-1", "abc"}, "Amount");
    EXPECT_EQ(h.rows("SELECT DISTINCT actual_count, expected_count, actual_percent, z_score, chi_square_component "
                     "FROM \"Task003\""),
              QStringList{"0|0.0|0.0|0.0|0.0"});
    EXPECT_EQ(h.rows("SELECT count(*) FROM \"Task003\" WHERE difference_percent = -expected_percent"),
              QStringList{"9"});
    EXPECT_EQ(h.rows("SELECT string_agg(risk_flag, ',' ORDER BY digit) FROM \"Task003\""),
              QStringList{"High,High,High,High,High,High,High,High,Medium"});
}

TEST(BenfordGenerator, ConfigurationNamesAndTheRegistryMarker) {
    for (const QString config : {"Amount", "Amount|", "Amount| 1 "})
        EXPECT_TRUE(benfordSql(config).contains("substr(sig_digits, 1, 1)")) << config.toStdString();
    // A count outside 1 to 3, or no number, fails the step naming it, and nothing else of the step runs.
    ScriptHarness h;
    h.run("CREATE TABLE \"Ledger\" AS SELECT '12' AS \"Amount\"");
    h.run("CREATE TABLE x AS SELECT 1 AS kept");
    for (const QString count : {"0", "4", "two", "1); DROP TABLE x; --"}) {
        const QString sql = benfordSql("Amount|" + count);
        try {
            h.runScript(sql);
            ADD_FAILURE() << "the step ran: " << sql.toStdString();
        } catch (const DuckDbException &error) {
            EXPECT_TRUE(
                QString::fromUtf8(error.what())
                    .contains("Benford leading digits \"" + count + "\" is not 1, 2 or 3; nothing was analysed."))
                << error.what();
        }
    }
    EXPECT_EQ(h.rows("SELECT kept FROM x"), QStringList{"1"});
    EXPECT_TRUE(h.rows("SELECT table_name FROM duckdb_tables() WHERE table_name = 'Task003'").isEmpty());
    EXPECT_TRUE(benfordSql("Amount|2", "high")
                    .startsWith("-- Task: Task003 - Benford analysis (2 leading digit(s))\n"
                                "CREATE OR REPLACE TABLE \"Task003\" AS\nWITH src AS (\n"
                                "  SELECT * FROM \"Ledger\"\n),\n"));
    EXPECT_TRUE(benfordSql("Amount", "medium", " Results ").startsWith("CREATE OR REPLACE TABLE \"Results\" AS\n"));

    const std::optional<BenfordTableInfo> info =
        TableMetadataRegistry::tryParseBenfordCreationSql(benfordSql("Amount|3", "medium", "Results"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->sourceTable, "Ledger");
    EXPECT_EQ(info->analyzedField, "Amount");
    EXPECT_EQ(info->leadingDigits, 3);

    const QString mirror = benfordSql(" |2", "high");
    EXPECT_EQ(mirror, "-- Task: Task003 - Benford analysis (2 leading digit(s))\n"
                      "-- No numeric field configured; mirror source schema\n"
                      "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT * FROM \"Ledger\";\n");
    EXPECT_FALSE(TableMetadataRegistry::tryParseBenfordCreationSql(mirror).has_value());
    EXPECT_EQ(benfordSql(""), "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT * FROM \"Ledger\";\n");
}

} // namespace
} // namespace kto
