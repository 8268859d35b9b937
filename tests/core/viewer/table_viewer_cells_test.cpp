/*
 * Checks how a column's type text decides its decimals and alignment, and how a cell's value
 * becomes the text in the grid. Both parts are tables of cases run through pure functions. Missing
 * decimals mean that no fixed number of places is applied. For bytes, the text stops after 64 of
 * them and gives the total size.
 */
#include "viewer/table_viewer_cells.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(TableViewerCells, TypeTextsGiveDecimalsAndAlignment) {
    struct Case {
        const char *type;
        std::optional<int> decimals;
        bool numeric;
    };
    // Case and inner spaces do not matter. A scale of 12 is capped at 8, and a bare DECIMAL gets
    // 2. NUMERIC(12,2) is numeric yet yields no decimals. INTERVAL must not be taken for INT
    // because of its first letters.
    const Case cases[] = {
        {"DECIMAL(18,3)", 3, true},
        {"decimal( 10 , 12 )", 8, true},
        {"DECIMAL", 2, true},
        {"NUMERIC(12,2)", std::nullopt, true},
        {"N (5)", std::nullopt, true},
        {"BIGINT", 0, true},
        {"INT", 0, true},
        {"DOUBLE", std::nullopt, true},
        {"INTERVAL", std::nullopt, false},
        {"VARCHAR", std::nullopt, false},
        {"DATE", std::nullopt, false},
        {"", std::nullopt, false},
        {"Character (20)", std::nullopt, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(inferViewerDecimalsFromType(c.type), c.decimals) << c.type;
        EXPECT_EQ(isViewerNumericType(c.type), c.numeric) << c.type;
    }
}

TEST(TableViewerCells, CellsAreWrittenAsTheGridShowsThem) {
    // A fixed zone keeps the midnight cases independent of the machine's own time zone.
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        QVariant value;
        std::optional<int> decimals;
        const char *text;
    };
    // 9007199254740993 is 2^53 + 1, which a double would turn into ...992. In the negative case
    // the digits after the eighth place are exactly 50, so ...678 becomes ...679. A quarter second
    // past midnight still shows the time, though without its fraction. The byte literal is split
    // so that A is not read as another hex digit, and its length is given because it contains a
    // zero byte.
    const Case cases[] = {
        {QVariant(), std::nullopt, ""},
        {QVariant(2.5), 3, "2.500"},
        {QVariant(qlonglong(12)), 0, "12"},
        {QVariant(QStringLiteral("1,234.5")), 2, "1234.50"},
        {QVariant(QStringLiteral("abc")), 2, "abc"},
        {QVariant(0.1), std::nullopt, "0.1"},
        // Beyond a double's 53 bits: rounded on their own digits, a half away from zero.
        {QVariant(qlonglong(9007199254740993)), 0, "9007199254740993"},
        {QVariant(qulonglong(18446744073709551615ULL)), 2, "18446744073709551615.00"},
        {QVariant(QStringLiteral("170141183460469231731687303715884105727")), 0,
         "170141183460469231731687303715884105727"},
        {QVariant(QStringLiteral("-12345678901234567890.1234567850")), 8, "-12345678901234567890.12345679"},
        {QVariant(QStringLiteral("1e3")), 1, "1000.0"},
        {QVariant(QDate(2024, 3, 5)), std::nullopt, "2024-03-05"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0), utc)), std::nullopt, "2024-03-05"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 250), utc)), std::nullopt, "2024-03-05 00:00:00"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 2, 9), utc)), 2, "2024-03-05 14:02:09"},
        // BLOB bytes in hex, never as raw glyphs.
        {QVariant(QByteArray("\xDE\xAD\x00"
                             "A",
                             4)),
         std::nullopt, R"(\xDE\xAD\x00\x41)"},
    };
    // The expected texts are decoded as UTF-8, and the comparison is exact, trailing zeros
    // included.
    for (const Case &c : cases)
        EXPECT_EQ(formatViewerCell(c.value, c.decimals), QString::fromUtf8(c.text)) << c.text;
    // A long one shows its start and its size.
    EXPECT_EQ(formatViewerCell(QVariant(QByteArray(65, '\x01')), std::nullopt),
              QString(R"(\x01)").repeated(64) + QStringLiteral("… (65 bytes)"));
}

} // namespace
