/*
 * Fixes how a date parsing spec is stored as JSON, turned into DuckDB SQL and guessed from sample
 * text. Generated expressions are checked in two ways: as text against the shared cast helpers,
 * and by running them on a real DuckDB connection through the fixture's evaluate. The later tests
 * cover format inference, SQL quoting and the reading of samples from a project file, where the
 * caller supplies the function that runs the query.
 */
#include "model/codecs/flexible_date_parse.h"

#include "engine/database.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include "core/model/qt_print.h"
#include "text/json.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using Spec = FlexibleDateParseSpec;

namespace {

TEST(FlexibleDateParseSpec, JsonForm) {
    EXPECT_EQ(Spec().toJson().dump(), R"({"mode":"auto"})");
    EXPECT_EQ(Spec::preset("us_mdy_slash").toJson().dump(), R"({"mode":"preset","presetId":"us_mdy_slash"})");
    // The pattern is trimmed at both ends before it is stored. An empty preset id or a blank
    // pattern leaves its key out of the JSON instead of writing an empty string.
    EXPECT_EQ(Spec::custom("  %d.%m.%Y ").toJson().dump(), R"({"mode":"custom","customPattern":"%d.%m.%Y"})");
    EXPECT_EQ(Spec::preset("").toJson().dump(), R"({"mode":"preset"})");

    // A blank pattern keeps the custom mode but holds no pattern, and this survives a round trip.
    // The SQL is then the same as for auto, so the mode alone does not tell which expression will
    // run.
    const Spec blankCustom = Spec::custom("   ");
    EXPECT_EQ(blankCustom.toJson().dump(), R"({"mode":"custom"})");
    const Spec reread = Spec::fromJson(blankCustom.toJson());
    EXPECT_EQ(reread.mode(), FlexibleDateParseMode::custom);
    EXPECT_EQ(reread.customPattern(), std::nullopt);
    EXPECT_EQ(FlexibleDateParse::toDateSql("\"d\"", reread), FlexibleDateParse::toDateSql("\"d\"", Spec()));

    for (const Spec &spec : {Spec(), Spec::preset("iso_ymd"), Spec::custom("%Y")})
        EXPECT_EQ(Spec::fromJson(spec.toJson()), spec);
    // The mode is matched after trimming and without regard to case. An unknown or non-string mode
    // falls back to auto, a numeric preset id is read as its text, and a JSON array gives the
    // default spec instead of an error.
    EXPECT_EQ(Spec::fromJson(Json::parse(R"({"mode":" PRESET ","presetId":"iso_ymd"})")), Spec::preset("iso_ymd"));
    EXPECT_EQ(Spec::fromJson(Json::parse(R"({"mode":"weekly","presetId":"x"})")).mode(), FlexibleDateParseMode::auto_);
    EXPECT_EQ(Spec::fromJson(Json::parse(R"({"mode":3})")).mode(), FlexibleDateParseMode::auto_);
    EXPECT_EQ(Spec::fromJson(Json::parse(R"({"mode":"preset","presetId":12})")).presetId(), "12");
    EXPECT_EQ(Spec::fromJson(Json::object()), Spec());
    EXPECT_EQ(Spec::fromJson(Json::array()), Spec());
}

TEST(FlexibleDateParse, ChoosesTheExpressionByMode) {
    // This is the cleaned column text that the expressions are built on: cast to VARCHAR, trimmed,
    // then stripped of a final dot followed only by zeros, so 20240105.0 becomes 20240105.
    const QString n = "regexp_replace(trim(CAST((\"d\") AS VARCHAR)), '\\.0+$', '')";
    EXPECT_EQ(FlexibleDateParse::toDateSql("\"d\"", Spec::custom("%d.%m.%Y")),
              "try_strptime(" + n + ", '%d.%m.%Y')::DATE");
    // A quote inside the pattern must be doubled, or it would end the SQL literal early.
    EXPECT_EQ(FlexibleDateParse::toTimestampSql("\"d\"", Spec::custom("%d.%m.%Y's")),
              "try_strptime(" + n + ", '%d.%m.%Y''s')::TIMESTAMP");
    EXPECT_EQ(FlexibleDateParse::toDateSql("\"d\"", Spec::preset("eu_dmy_slash")),
              duckDbTextToDateExprForFormat(n, TextDateFormat::euDmySlash));
    // A date-only preset has no time part, so its date expression is cast to a timestamp, which
    // gives midnight.
    EXPECT_EQ(FlexibleDateParse::toTimestampSql("\"d\"", Spec::preset("eu_dmy_slash")),
              "CAST(" + duckDbTextToDateExprForFormat(n, TextDateFormat::euDmySlash) + " AS TIMESTAMP)");
    // A date-time preset is a timestamp expression, but the general date expression for dates.
    EXPECT_EQ(FlexibleDateParse::toTimestampSql("\"d\"", Spec::preset("iso_datetime_t")),
              duckDbTextToTimestampExprForFormat(n, TextDateTimeFormat::isoDateTimeT));
    EXPECT_EQ(FlexibleDateParse::toDateSql("\"d\"", Spec::preset("iso_datetime_t")), duckDbStringColumnToDateExpr(n));
    // Preset ids are case-sensitive, unlike modes: ISO_YMD matches no preset and gets the general
    // expression.
    EXPECT_EQ(FlexibleDateParse::toDateSql("\"d\"", Spec::preset("ISO_YMD")), duckDbStringColumnToDateExpr(n));
    EXPECT_EQ(FlexibleDateParse::toTimestampSql("\"d\"", Spec()), duckDbStringColumnToTimestampExpr(n));
}

// The expressions run on DuckDB: every value either converts or becomes NULL, never fails the statement.
class FlexibleDateSql : public ::testing::Test {
protected:
    // The order of these members matters: conn is built from db, and members are destroyed in
    // reverse, so the connection goes before its database.
    Database db;
    Connection conn{db};

    // Offers the value as column "d" of a one-row subquery, so the expression passed in must refer
    // to "d". The outer cast lets dates and timestamps be compared as text, and an SQL NULL comes
    // back as the word NULL.
    QString evaluate(const QString &sql, const QString &value) {
        const QString statement =
            "SELECT CAST((" + sql + ") AS VARCHAR) FROM (SELECT " + duckDbSqlStringLiteral(value) + " AS \"d\")";
        Result result = conn.query(statement);
        return result.isNull(0, 0) ? QStringLiteral("NULL") : result.text(0, 0);
    }
};

TEST_F(FlexibleDateSql, ConvertsValuesOrGivesNull) {
    // The value 45292 counts days from 1899-12-30 and so gives 2024-01-01. In auto mode 13/02/2024
    // is read day first, since 13 cannot be a month, while 03/04/2024 becomes 3 April or 4 March
    // depending on the preset. A custom pattern has no fallback: an ISO date under %d.%m.%Y gives
    // NULL.
    const struct {
        Spec spec;
        bool timestamp;
        const char *value;
        const char *result;
    } cases[] = {
        {Spec(), false, "2024-01-05", "2024-01-05"},
        {Spec(), false, "20240105.0", "2024-01-05"},
        {Spec(), false, "45292", "2024-01-01"},
        {Spec(), false, "not a date", "NULL"},
        {Spec(), false, "13/02/2024", "2024-02-13"},
        {Spec::preset("eu_dmy_slash"), false, " 03/04/2024 ", "2024-04-03"},
        {Spec::preset("us_mdy_slash"), false, "03/04/2024", "2024-03-04"},
        {Spec::preset("excel_serial"), false, "45292.000", "2024-01-01"},
        {Spec::preset("ymd_compact"), true, "20240105", "2024-01-05 00:00:00"},
        {Spec::preset("iso_datetime_t_ms"), true, "2024-01-05T10:30:00.123", "2024-01-05 10:30:00.123"},
        {Spec::preset("us_mdy_datetime"), true, "01/05/2024 10:30:00", "2024-01-05 10:30:00"},
        {Spec(), true, "2024-01-05 10:30:00", "2024-01-05 10:30:00"},
        {Spec(), true, "garbage", "NULL"},
        {Spec::custom("%d.%m.%Y"), false, "05.01.2024", "2024-01-05"},
        {Spec::custom("%d.%m.%Y"), false, "2024-01-05", "NULL"},
        {Spec::custom("%d'%m'%Y"), false, "05'01'2024", "2024-01-05"},
    };
    for (const auto &c : cases) {
        const QString sql = c.timestamp ? FlexibleDateParse::toTimestampSql("\"d\"", c.spec)
                                        : FlexibleDateParse::toDateSql("\"d\"", c.spec);
        EXPECT_EQ(evaluate(sql, c.value), c.result) << c.value << " " << dumpJson(c.spec.toJson()).toStdString();
    }
}

TEST(FlexibleDateParse, NormalizesSamples) {
    // Thousands commas go as well as blanks and a zero fraction. 12.50 keeps its fraction because
    // its digits are not all zeros, and only the last zero group is cut, so 2024.0.0 becomes
    // 2024.0.
    EXPECT_EQ(FlexibleDateParse::normalizeSample("  1,234.000 "), "1234");
    EXPECT_EQ(FlexibleDateParse::normalizeSample("12.50"), "12.50");
    EXPECT_EQ(FlexibleDateParse::normalizeSample("2024.0.0"), "2024.0");
}

TEST(FlexibleDateParse, SuggestsSpecsFromSamples) {
    // Blank samples carry no evidence, so a list of nothing else gives the auto spec.
    EXPECT_EQ(FlexibleDateParse::suggestDateSpec({"", "  ", " "}), Spec());
    EXPECT_EQ(FlexibleDateParse::suggestDateSpec({"13/02/2024", "25/12/2024"}), Spec::preset("eu_dmy_slash"));
    // Both readings fit these samples, and the tie goes to month first. The line above is settled
    // by 13 and 25, which cannot be months.
    EXPECT_EQ(FlexibleDateParse::suggestDateSpec({"1/2/2024", "3/4/2024"}), Spec::preset("us_mdy_slash"));
    EXPECT_EQ(FlexibleDateParse::suggestDateSpec({"20240105.0", "20231231"}), Spec::preset("ymd_compact"));

    // Only the first 80 non-blank samples count: 80 day-first dates, then 120 ISO dates.
    QStringList samples;
    // The days run from 13 to 27, so none can be taken for a month. Counting all 200 dates would
    // leave day first with only 80 of them, or 40 percent.
    for (int i = 0; i < 80; ++i)
        samples << "" << QString("%1/12/2024").arg(13 + i % 15);
    for (int i = 0; i < 120; ++i)
        samples << "2024-01-05";
    EXPECT_EQ(FlexibleDateParse::suggestDateSpec(samples), Spec::preset("eu_dmy_slash"));

    // A date without a time does not select a date-time preset. In the next check one matching
    // sample out of two is enough.
    EXPECT_EQ(FlexibleDateParse::suggestTimestampSpec({"2024-01-05", " "}), Spec());
    EXPECT_EQ(FlexibleDateParse::suggestTimestampSpec({"2024-01-05T10:30:00.123", "x"}),
              Spec::preset("iso_datetime_t_ms"));
    // A single digit after the seconds is enough to select the variant with milliseconds.
    EXPECT_EQ(FlexibleDateParse::suggestTimestampSpec({"01/05/2024 10:30:00.5"}), Spec::preset("us_mdy_datetime_ms"));
    EXPECT_EQ(FlexibleDateParse::suggestTimestampSpec({"2024-01-05 10:30"}), Spec::preset("iso_datetime"));
}

TEST(TextDateFormat, InferenceRules) {
    using F = TextDateFormat;
    EXPECT_EQ(inferTextDateFormat({}), F::isoYmd);
    // Seven matches in ten are enough for a format, six are not. Below the limit the result is
    // usMdySlash, even though no sample here has that form.
    QStringList seven(7, "2024-01-05");
    EXPECT_EQ(inferTextDateFormat(seven + QStringList(3, "nope")), F::isoYmd);
    EXPECT_EQ(inferTextDateFormat(QStringList(6, "2024-01-05") + QStringList(4, "nope")), F::usMdySlash);
    EXPECT_EQ(inferTextDateFormat({"03/04/2024"}), F::usMdySlash);
    EXPECT_FALSE(textSampleMatchesDateFormat("2024-1-5", F::isoYmd));
    // Compact dates are accepted from the year 1800 on, so the last day of 1799 fails.
    EXPECT_TRUE(textSampleMatchesDateFormat("18000101", F::ymdCompact));
    EXPECT_FALSE(textSampleMatchesDateFormat("17991231", F::ymdCompact));
    EXPECT_TRUE(textSampleMatchesDateFormat("45,292", F::excelSerial));
    // NaN and inf are listed because number parsers often accept them as floating-point values.
    for (const char *notSerial : {"0.5", "1000000", "abc", "NaN", "inf"})
        EXPECT_FALSE(textSampleMatchesDateFormat(notSerial, F::excelSerial)) << notSerial;
    // The recent range is not needed here: 25000 falls in 1968 and is still inferred as a serial.
    EXPECT_EQ(inferTextDateFormat({"25000", "25001"}), F::excelSerial);
    // The serial is computed from the current date because the recent range moves with the clock;
    // fixed numbers would make the test fail in time. The refused value lies 2196 days ahead, just
    // over six years.
    const qint64 today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    EXPECT_TRUE(columnLooksLikeRecentExcelSerialDates({QString::number(today), QString::number(today - 365)}));
    EXPECT_FALSE(sampleLooksLikeRecentExcelSerial(QString::number(today + 6 * 366)));
    EXPECT_EQ(textDateFormatFromStorageId("ISO_YMD"), std::nullopt);
    EXPECT_EQ(textDateFormatFromStorageId(""), std::nullopt);
    EXPECT_EQ(textDateTimeFormatFromStorageId("iso_datetime_seconds"), TextDateTimeFormat::isoDateTimeSeconds);
    EXPECT_EQ(inferTextDateTimeFormat({" ", ""}), TextDateTimeFormat::isoDateTime);
}

TEST(DuckDbCastSql, PatternListsAndLiterals) {
    EXPECT_EQ(duckDbSqlStringLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(duckDbSqlStringLiteral(""), "''");
    // A NUL character is dropped from the literal, while the text after it is kept.
    EXPECT_EQ(duckDbSqlStringLiteral(QString("a") + QChar(u'\0') + "b"), "'ab'");
    EXPECT_EQ(sqlQuoteIdentifier("My \"T\""), "\"My \"\"T\"\"\"");
    // The order of attempts is fixed: a plain cast, a cast of the trimmed text, then patterns
    // without a fraction, with milliseconds and with microseconds. Each attempt gives NULL on
    // failure, so COALESCE moves on to the next.
    EXPECT_EQ(duckDbTextToTimestampExprForFormat("x", TextDateTimeFormat::isoDateTimeT),
              "(CASE WHEN TRY_CAST(x AS TIMESTAMP) IS NOT NULL THEN TRY_CAST(x AS TIMESTAMP) ELSE "
              "COALESCE(TRY_CAST(trim(x) AS TIMESTAMP), try_strptime(trim(x), '%Y-%m-%dT%H:%M:%S')::TIMESTAMP, "
              "try_strptime(trim(x), '%Y-%m-%dT%H:%M:%S.%g')::TIMESTAMP, "
              "try_strptime(trim(x), '%Y-%m-%dT%H:%M:%S.%f')::TIMESTAMP) END)");
    EXPECT_EQ(duckDbTextToDateExprForFormat("x", TextDateFormat::isoYmd),
              "(CASE WHEN TRY_CAST(x AS DATE) IS NOT NULL THEN TRY_CAST(x AS DATE) ELSE "
              "COALESCE(TRY_CAST(trim(x) AS DATE), try_strptime(trim(x), '%Y-%m-%d')::DATE) END)");
}

TEST(LoadCleanseFieldSamples, ReadsOneColumnOfAProjectTable) {
    QTemporaryDir dir;
    const QString path = dir.filePath("project.kto");
    {
        // The inner scope ends the writing connection and database before the query function opens
        // the same file.
        Database db(path);
        Connection conn(db);
        conn.execute("CREATE TABLE \"Sales \"\"24\"\"\" (\"Order Date\" VARCHAR, n INTEGER)");
        // Rows cycle through NULL, blanks and a date with a leading space; i = 2 gives '
        // 2024-01-03'. Column n is filled in every row.
        conn.execute("INSERT INTO \"Sales \"\"24\"\"\" SELECT CASE WHEN i % 3 = 0 THEN NULL WHEN i % 3 = 1 THEN '  ' "
                     "ELSE ' 2024-01-' || lpad(CAST(i % 28 + 1 AS VARCHAR), 2, '0') END, i FROM range(300) t(i)");
    }
    // Counts the calls, so that the test can show when no query was run.
    int runs = 0;
    const ProjectQuery query = [&runs](const QString &projectPath, const QString &sql) {
        ++runs;
        Database db(projectPath);
        Connection conn(db);
        return conn.prepare(sql).execute();
    };
    EXPECT_EQ(
        cleanseFieldSamplesSql("Order Date", "Sales \"24\""),
        "SELECT CAST(\"Order Date\" AS VARCHAR) AS v\nFROM \"Sales \"\"24\"\"\"\nWHERE \"Order Date\" IS NOT NULL\n"
        "LIMIT 80\n");
    // The SQL leaves out NULLs but not blanks, so blank rows use up part of the limit of 80 and
    // fewer samples may remain. The prefix check also shows that the samples come back trimmed.
    const QStringList samples = loadCleanseFieldSamples(path, "Order Date", "Sales \"24\"", query);
    EXPECT_FALSE(samples.isEmpty());
    EXPECT_LE(samples.size(), 80);
    for (const QString &sample : samples)
        EXPECT_TRUE(sample.startsWith("2024-01-")) << sample.toStdString();
    EXPECT_EQ(loadCleanseFieldSamples(path, "n", "Sales \"24\"", query).size(), 80);

    // A column that the table lacks gives an empty list, not an exception.
    EXPECT_TRUE(loadCleanseFieldSamples(path, "Missing", "Sales \"24\"", query).isEmpty());
    // A blank table name or path must return before the query function is called, so the counter
    // stays the same.
    const int before = runs;
    EXPECT_TRUE(loadCleanseFieldSamples(path, "n", "  ", query).isEmpty());
    EXPECT_TRUE(loadCleanseFieldSamples(" ", "n", "t", query).isEmpty());
    EXPECT_EQ(runs, before);
}

} // namespace
