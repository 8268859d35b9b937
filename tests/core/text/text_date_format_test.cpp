#include "engine/database.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using DF = TextDateFormat;
using DTF = TextDateTimeFormat;

struct DateCase {
    QString text;
    DF format;
    std::optional<QString> iso;
};

// Every date format, with impossible dates, two-digit years and the compact year bound.
const std::vector<DateCase> kDateCases = {
    {"2024-01-05", DF::isoYmd, "2024-01-05"},
    {"2024-1-5", DF::isoYmd, "2024-01-05"}, // DuckDB's DATE cast reads it
    {"2024-01-05 10:30:00", DF::isoYmd, "2024-01-05"},
    {"1/2/5", DF::usMdySlash, std::nullopt},
    {"1-5-24", DF::usMdyDash, std::nullopt},
    {"20240105.0", DF::ymdCompact, "2024-01-05"},
    {"2024-02-30", DF::isoYmd, std::nullopt},
    {"2024/1/5", DF::isoYmdSlash, "2024-01-05"},
    {"2023/02/29", DF::isoYmdSlash, std::nullopt},
    {"02/30/2024", DF::usMdySlash, std::nullopt},
    {"02/29/2024", DF::usMdySlash, "2024-02-29"},
    {"13/01/2024", DF::usMdySlash, std::nullopt},
    {"1/2/70", DF::usMdySlash, "1970-01-02"},
    {"1/2/69", DF::usMdySlash, "2069-01-02"},
    {"12/31/99", DF::usMdySlash2, "1999-12-31"},
    {"1/2/2024", DF::usMdySlash2, "2024-01-02"},
    {"13/01/2024", DF::euDmySlash, "2024-01-13"},
    {"31/04/2024", DF::euDmySlash, std::nullopt},
    {"5/1/24", DF::euDmySlash, "2024-01-05"},
    {"01-05-2024", DF::usMdyDash, "2024-01-05"},
    {"02-30-2024", DF::usMdyDash, std::nullopt},
    {"05-01-2024", DF::euDmyDash, "2024-01-05"},
    {"20240105", DF::ymdCompact, "2024-01-05"},
    {"17991231", DF::ymdCompact, "1799-12-31"},
    {"20230229", DF::ymdCompact, std::nullopt},
    {"20240501", DF::ydmCompact, "2024-01-05"},
    {"05012024", DF::dmyCompact, "2024-01-05"},
    {"01052024", DF::mdyCompact, "2024-01-05"},
    {"45,292", DF::excelSerial, "2024-01-01"},
    {"45292.0", DF::excelSerial, "2024-01-01"},
    {"45292.75", DF::excelSerial, "2024-01-01"},
    {"0.5", DF::excelSerial, std::nullopt},
    {"1000000", DF::excelSerial, std::nullopt},
    {"abc", DF::excelSerial, std::nullopt},
    {"NaN", DF::excelSerial, std::nullopt},
    {"  ", DF::usMdySlash, std::nullopt},
};

std::optional<QString> duckDbValue(Connection &conn, const QString &expression) {
    Result result = conn.query(QStringLiteral("SELECT CAST(") + expression + QStringLiteral(" AS VARCHAR)"));
    return result.isNull(0, 0) ? std::nullopt : std::optional<QString>(result.text(0, 0));
}

TEST(TextDateFormat, ParserAndGeneratedSqlAgreeOnEveryDateFormat) {
    Database db;
    Connection conn(db);
    for (const DateCase &c : kDateCases) {
        SCOPED_TRACE((c.text + QLatin1Char(' ') + storageId(c.format)).toStdString());
        EXPECT_EQ(parseTextToIsoDate(c.text, c.format), c.iso);
        EXPECT_EQ(duckDbValue(conn, duckDbTextToDateExprForFormat(duckDbSqlStringLiteral(c.text), c.format)), c.iso);
    }
}

struct DateTimeCase {
    QString text;
    DTF format;
    std::optional<QString> iso;
};

TEST(TextDateFormat, ParserAndGeneratedSqlAgreeOnEveryDateTimeFormat) {
    const std::vector<DateTimeCase> cases = {
        {"2024-01-05 10:30:00.000", DTF::isoDateTimeMs, "2024-01-05 10:30:00"},
        {"2024-01-05 10:30:00.123", DTF::isoDateTimeMs, "2024-01-05 10:30:00.123"},
        {"2024-01-05 10:30:15", DTF::isoDateTime, "2024-01-05 10:30:15"},
        {"2024-02-30 10:30:15", DTF::isoDateTime, std::nullopt},
        {"2024-01-05 10:30:15", DTF::isoDateTimeSeconds, "2024-01-05 10:30:15"},
        {"2024-01-05T10:30:00.123", DTF::isoDateTimeTMs, "2024-01-05 10:30:00.123"},
        {"2024-01-05T10:30:15", DTF::isoDateTimeT, "2024-01-05 10:30:15"},
        {"1/2/2024 03:04:05.123456", DTF::usMdyDateTimeMs, "2024-01-02 03:04:05.123456"},
        {"1/2/2024 03:04:05.5", DTF::usMdyDateTimeMs, "2024-01-02 03:04:05.500"},
        {"01/05/2024 10:30:00", DTF::usMdyDateTime, "2024-01-05 10:30:00"},
        {"02/30/2024 10:30:00", DTF::usMdyDateTime, std::nullopt},
        {"01/05/2024 25:30:00", DTF::usMdyDateTime, std::nullopt},
        // As spreadsheets in a US locale write them: no seconds, a 12-hour clock.
        {"1/31/2024 13:45", DTF::usMdyDateTime, "2024-01-31 13:45:00"},
        {"1/31/2024 1:45 PM", DTF::usMdyDateTime, "2024-01-31 13:45:00"},
        {"12/1/2024 12:00 AM", DTF::usMdyDateTime, "2024-12-01 00:00:00"},
        {"12/1/2024 12:30 PM", DTF::usMdyDateTime, "2024-12-01 12:30:00"},
        {"2/28/2023 11:59:30 pm", DTF::usMdyDateTime, "2023-02-28 23:59:30"},
    };
    Database db;
    Connection conn(db);
    for (const DateTimeCase &c : cases) {
        SCOPED_TRACE((c.text + QLatin1Char(' ') + storageId(c.format)).toStdString());
        EXPECT_EQ(parseTextToIsoDateTime(c.text, c.format), c.iso);
        // Compared as timestamps: DuckDB writes 05.500 as 05.5.
        const QString parsed = c.iso ? duckDbSqlStringLiteral(*c.iso) + QStringLiteral("::TIMESTAMP") : "NULL";
        EXPECT_EQ(duckDbValue(conn, duckDbTextToTimestampExprForFormat(duckDbSqlStringLiteral(c.text), c.format)),
                  duckDbValue(conn, parsed));
    }
    // The US form also reads two-digit years; strptime's pattern needs four digits.
    EXPECT_EQ(parseTextToIsoDateTime("12/31/99 23:59", DTF::usMdyDateTime), "1999-12-31 23:59:00");
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST(DuckDbCastSql, NumbersAndTypedValuesConvertWithoutLosingLargeAmounts) {
    Database db;
    Connection conn(db);
    const auto value = [&](const QString &expression) { return duckDbValue(conn, expression); };
    // 12 decimals clamp to 8, -1 to 0; a 20-digit amount still fits, every digit as written.
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'1.123456789'", 12)), "1.12345679");
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'2.5'", -1)), "3");
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("' 12,345,678,901.5 '", 2)), "12345678901.50");
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'12345678901234567890'", 0)), "12345678901234567890");
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'2.5E-2'", 2)), "0.03");
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'12345678901234567890123456789012345678e-10'", 0)),
              "1234567890123456789012345679");
    // Where the decimal cast gives up on a long exponent form, the double still reads it, as near as it can.
    EXPECT_EQ(value(duckDbStringColumnToDecimalExpr("'12345678901234567890123456789012345678e-10'", 2)),
              "1234567890123456778777195970.56");
    // Each side of the 18 digits that the fast narrow cast holds: within them and past them the same amount;
    // into DECIMAL(18, d) the same amount where it fits, none where it does not.
    using Amount = std::tuple<const char *, int, const char *, std::optional<QString>>;
    for (const auto &[text, decimals, number, narrow] :
         std::initializer_list<Amount>{{"'9999999999999999.99'", 2, "9999999999999999.99", "9999999999999999.99"},
                                       {"'9999999999999999.995'", 2, "10000000000000000.00", std::nullopt},
                                       {"'99999999999999999.5'", 2, "99999999999999999.50", std::nullopt},
                                       {"'999999999999999999'", 0, "999999999999999999", "999999999999999999"},
                                       {"'1000000000000000000'", 0, "1000000000000000000", std::nullopt},
                                       {"'1234567890.12345678'", 8, "1234567890.12345678", "1234567890.12345678"},
                                       {"'12345678901.5'", 8, "12345678901.50000000", std::nullopt},
                                       {"' 1,234,567,890,123,456,789.5 '", 2, "1234567890123456789.50", std::nullopt},
                                       {"' 1,234,567.5 '", 2, "1234567.50", "1234567.50"},
                                       {"'1.5e3'", 2, "1500.00", "1500.00"},
                                       {"'-0.005'", 2, "-0.01", "-0.01"},
                                       {"' 7 '", 2, "7.00", "7.00"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(value(duckDbStringColumnToDecimalExpr(text, decimals)), number);
        const QString narrowExpr = duckDbStringColumnToDecimalExpr(text, decimals, kDuckDbNarrowDecimalPrecision);
        EXPECT_EQ(value(narrowExpr), narrow);
        EXPECT_EQ(value("typeof(" + narrowExpr + ")"), QString("DECIMAL(18,%1)").arg(decimals));
    }
    EXPECT_EQ(value(duckDbStringColumnToDoubleExpr("'abc'")), std::nullopt);
    // Commas read only as thousands groups; a decimal comma makes the text no number rather than another one.
    for (const auto &[text, number] :
         std::initializer_list<std::pair<const char *, std::optional<QString>>>{{"'1,234'", "1234.00"},
                                                                                {"' -1,234,567.5 '", "-1234567.50"},
                                                                                {"'1,234e2'", "123400.00"},
                                                                                {"'1,5'", std::nullopt},
                                                                                {"'0,65'", std::nullopt},
                                                                                {"'1.234,56'", std::nullopt},
                                                                                {"'1,2345'", std::nullopt},
                                                                                {"',123'", std::nullopt}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(value(duckDbStringColumnToDecimalExpr(text, 2)), number);
    }
    EXPECT_EQ(value(duckDbNumericColumnToDateExpr("45292.75")), "2024-01-01");
    EXPECT_EQ(value(duckDbNumericColumnToTimestampExpr("45292.5")), "2024-01-01 12:00:00");
    EXPECT_EQ(value(duckDbNumericColumnToDateExpr("TIMESTAMP '2024-01-05 10:30:00'")), "2024-01-05");
    EXPECT_EQ(value(duckDbStringColumnToDateExpr("'44927'")), "2023-01-01");
}

// A text is first cast as it is, untrimmed: white space around it, date-times, special values and texts that
// are no date give what the trimmed terms after that cast give.
TEST(DuckDbCastSql, TextAroundADateOrTimeReadsAsTheTrimmedTextDoes) {
    Database db;
    Connection conn(db);
    const auto value = [&](const QString &expression) { return duckDbValue(conn, expression); };
    using Read = std::optional<QString>;
    using Case = std::tuple<const char *, Read, Read, Read>; // text, date, ISO date, date-time
    const Read none;
    for (const auto &[text, date, isoDate, time] :
         std::initializer_list<Case>{{"'2024-01-05'", "2024-01-05", "2024-01-05", "2024-01-05 00:00:00"},
                                     {"'  2024-01-05  '", "2024-01-05", "2024-01-05", "2024-01-05 00:00:00"},
                                     {"E'\\t2024-01-05\\r'", "2024-01-05", "2024-01-05", none},
                                     {"' 2024-01-05 10:30:00 '", "2024-01-05", "2024-01-05", "2024-01-05 10:30:00"},
                                     {"'2024-01-05T10:30:00'", "2024-01-05", "2024-01-05", "2024-01-05 10:30:00"},
                                     {"' 01/05/2024 '", "2024-01-05", none, none},
                                     {"' 45296 '", "2024-01-05", none, none},
                                     {"'2024-02-30'", none, none, none},
                                     {"'x2024-01-05'", none, none, none},
                                     {"'   '", none, none, none},
                                     {"NULL", none, none, none},
                                     {"' infinity '", "infinity", "infinity", "infinity"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(value(duckDbStringColumnToDateExpr(text)), date);
        EXPECT_EQ(value(duckDbTextToDateExprForFormat(text, TextDateFormat::isoYmd)), isoDate);
        EXPECT_EQ(value(duckDbStringColumnToTimestampExpr(text)), time);
    }
}

} // namespace
} // namespace kto
