#include "project/import_preview_cell_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kto {
namespace {

TEST(ImportPreviewCell, ShowsEachCellAsItsColumnWillImport) {
    struct Case {
        const char *raw;
        std::optional<TextDateFormat> date;
        std::optional<TextDateTimeFormat> dateTime;
        std::optional<int> decimals;
        const char *kind;
        const char *shown;
    };
    const Case cases[] = {
        {"1,234.5", {}, {}, 2, "numeric", "1234.50"},
        {"1.5", {}, {}, 12, "numeric", "1.50000000"},
        {"3", {}, {}, {}, "numeric", "3.00"},
        {" 2.5 ", {}, {}, 0, "numeric", "3"},
        {"abc", {}, {}, 2, "numeric", "abc"},
        // Shown on the text's own digits, as the import's decimal cast reads them, never through a double.
        {"9007199254740993", {}, {}, 0, "numeric", "9007199254740993"},
        {"12345678901234567.89", {}, {}, 2, "numeric", "12345678901234567.89"},
        {"-0.125", {}, {}, 2, "numeric", "-0.13"},
        {"-0.004", {}, {}, 2, "numeric", "0.00"},
        {"+.5", {}, {}, 0, "numeric", "1"},
        {"007.", {}, {}, 1, "numeric", "7.0"},
        {"0", {}, {}, 2, "numeric", "0.00"},
        {"99.995", {}, {}, 2, "numeric", "100.00"},
        {"1e3", {}, {}, 1, "numeric", "1000.0"},
        {".", {}, {}, 2, "numeric", "."},
        {"45000", {}, {}, {}, "date", "2023-03-15"},
        {"2024-02-29", {}, {}, {}, "date", "2024-02-29"},
        {"15.03.2024", {}, {}, {}, "date", "15.03.2024"},
        {"hello", {}, {}, {}, "date", "hello"},
        {"03/04/2024", TextDateFormat::euDmySlash, {}, {}, "date", "2024-04-03"},
        {"03/04/2024", {}, {}, {}, "date", "2024-03-04"}, // the US form comes before the European one
        {"2024-05-01T10:00:00", TextDateFormat::euDmySlash, {}, {}, "date", "2024-05-01"},
        {"45000.5", {}, {}, {}, "datetime", "2023-03-15 12:00:00"},
        {"45000", {}, {}, {}, "datetime", "2023-03-15"},
        {"0.5", {}, {}, {}, "datetime", "0.5"},
        {"2024-03-15 08:30:05", {}, {}, {}, "datetime", "2024-03-15 08:30:05"},
        {"03/15/2024 08:30:05", {}, TextDateTimeFormat::usMdyDateTime, {}, "datetime", "2024-03-15 08:30:05"},
        {"", {}, {}, {}, "date", ""},
        {"  ", {}, {}, {}, "datetime", "  "},
        {"1,5", {}, {}, 2, "string", "1,5"},
        {"45000", {}, {}, {}, "ignore", "45000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatImportPreviewCell(c.raw, c.date, c.dateTime, c.decimals, c.kind), c.shown)
            << c.raw << " as " << c.kind;
}

// Sets the process's local time zone for one test and puts the previous one back.
class LocalZone {
public:
    explicit LocalZone(const char *zone) : had_(std::getenv("TZ") != nullptr), old_(had_ ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

// A serial's fraction is a clock time, also on the day the clocks go forward (31 March 2024 in Berlin,
// when 02:15 does not exist locally).
TEST(ImportPreviewCell, SerialTimesAreClockTimesOnTheDayTheClocksChange) {
    const LocalZone berlin("Europe/Berlin");
    const struct {
        const char *raw;
        const char *shown;
    } cases[] = {{"45382.5", "2024-03-31 12:00:00"},
                 {"45382.09375", "2024-03-31 02:15:00"},
                 {"45382.75", "2024-03-31 18:00:00"},
                 {"45592.5", "2024-10-27 12:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatImportPreviewCell(c.raw, {}, {}, {}, "datetime"), c.shown) << c.raw;
    EXPECT_EQ(parseExcelSerialToDateTime("45382.5")->time(), QTime(12, 0));
}

} // namespace
} // namespace kto
