// Each function of the workflow language the translation gives, run on the engine over one row, against
// the value the workflow tool gives: its meaning, its defaults and its edge cases (an empty value, an empty
// text, out of range).

#include "alteryx/alteryx_field_sanitize.h"
#include "engine/database.h"
#include "engine/result.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// One row: a name, an empty text, an empty (NULL) text and number, a number, a negative whole number, a
// date, a time, and a field named after a word the engine reserves.
const char *const kRow =
    "SELECT 'Anna Lee' AS Name, '' AS Blank, CAST(NULL AS VARCHAR) AS Nothing, CAST(NULL AS DOUBLE) "
    "AS Missing, CAST(7.5 AS DOUBLE) AS N, CAST(-7 AS INTEGER) AS I, DATE '2024-01-31' AS D, "
    "TIMESTAMP '2024-03-05 14:07:09' AS T, 2 AS \"Order\"";

QString valueOf(Connection &connection, const QString &sql) {
    const Result result = connection.query(QStringLiteral("SELECT CAST((%1) AS VARCHAR) FROM (%2)").arg(sql, kRow));
    return result.isNull(0, 0) ? QStringLiteral("NULL") : result.text(0, 0);
}

} // namespace

TEST(AlteryxFunctions, EachTranslatedFunctionGivesTheToolsValueOnTheEngine) {
    const std::pair<const char *, const char *> cases[] = {
        // Contains, StartsWith and EndsWith ignore case by default; 0 as the third argument makes it count.
        {"Contains([Name], \"ANNA\")", "true"},
        {"Contains([Name], \"ANNA\", 0)", "false"},
        {"Contains([Name], \"nna\", 0)", "true"},
        {"Contains([Nothing], \"a\")", "false"},
        {"Contains([Blank], \"a\")", "false"},
        {"StartsWith([Name], \"an\")", "true"},
        {"StartsWith([Name], \"an\", 0)", "false"},
        {"EndsWith([Name], \"LEE\")", "true"},
        // FindString counts from 0, -1 when not found, and case counts.
        {"FindString([Name], \"Lee\")", "5"},
        {"FindString([Name], \"lee\")", "-1"},
        // Substring counts from 0; past the end gives what there is, or nothing.
        {"Substring([Name], 1, 3)", "nna"},
        {"Substring([Name], 0, 4)", "Anna"},
        {"Substring([Name], 5)", "Lee"},
        {"Substring([Name], 5, 100)", "Lee"},
        {"Substring([Name], 20, 2)", ""},
        {"Substring([Nothing], 0, 2)", "NULL"},
        {"Left([Name], 4)", "Anna"},
        {"Left([Name], 50)", "Anna Lee"},
        {"Left([Name], 0)", ""},
        {"Right([Name], 3)", "Lee"},
        {"Length([Name])", "8"},
        {"Length([Blank])", "0"},
        {"Uppercase([Name])", "ANNA LEE"},
        {"LowerCase([Name])", "anna lee"},
        {"ReverseString(\"abc\")", "cba"},
        {"Trim(\"  x  \")", "x"},
        {"Trim(\"xxAxx\", \"x\")", "A"},
        {"TrimLeft(\"  x \")", "x "},
        {"TrimRight(\" x  \")", " x"},
        // Replace counts case and replaces every occurrence; ReplaceFirst only the first, taken literally.
        {"Replace(\"aAa\", \"a\", \"b\")", "bAb"},
        {"ReplaceFirst(\"a.b.c\", \".\", \"\\\")", "a\\b.c"},
        // Padding never cuts a longer text.
        {"PadLeft(\"7\", 3, \"0\")", "007"},
        {"PadLeft(\"12345\", 3, \"0\")", "12345"},
        {"PadRight(\"ab\", 4, \".\")", "ab.."},
        // A regular expression matches the whole text, ignoring case unless told; $1 names a group.
        {"REGEX_Match([Name], \"anna.*\")", "true"},
        {"REGEX_Match([Name], \"anna.*\", 0)", "false"},
        {"REGEX_Match([Name], \"Lee\")", "false"},
        {"REGEX_Replace([Name], \"(\\w+) (\\w+)\", \"$2, $1\")", "Lee, Anna"},
        {"REGEX_Replace([Name], \"a\", \"_\")", "_nn_ Lee"},
        {"REGEX_CountMatches([Name], \"a\")", "2"},
        // ToNumber reads the leading number, 0 where there is none or the value is empty unless kept empty.
        {"ToNumber(\"12.5\")", "12.5"},
        {"ToNumber(\" 12.5 kg\")", "12.5"},
        {"ToNumber(\"abc\")", "0.0"},
        {"ToNumber([Blank])", "0.0"},
        {"ToNumber([Nothing])", "0.0"},
        {"ToNumber([Nothing], 1, 1)", "NULL"},
        {"ToNumber(\"-3e2\")", "-300.0"},
        {"ToString([N])", "7.5"},
        {"ToString(10)", "10"},
        {"ToString(10.567, 2)", "10.57"},
        {"ToString(5, 2)", "5.00"},
        {"ToString(1234567.891, 1, 1)", "1,234,567.9"},
        {"ToDate(\"2024-02-03\")", "2024-02-03"},
        {"ToDate(\"2024-02-30\")", "NULL"},
        {"ToDateTime(\"2024-02-03 10:11:12\")", "2024-02-03 10:11:12"},
        // Log is the natural logarithm; Round rounds to a multiple; Mod divides whole numbers.
        {"Log(Exp(2))", "2.0"},
        {"Log10(1000)", "3.0"},
        {"Round(3.14159, 0.01)", "3.14"},
        {"Round(15.3, 10)", "20.0"},
        {"Round([N], 1)", "8.0"},
        {"Mod(7, 3)", "1"},
        {"Mod([I], 3)", "-1"},
        {"Mod(7.9, 2)", "1"},
        {"Abs([I])", "7"},
        {"Ceil(7.2)", "8"},
        {"Floor(-7.2)", "-8"},
        {"Pow(2, 10)", "1024.0"},
        {"Sqrt(16)", "4.0"},
        {"Round(Pi(), 0.01)", "3.14"},
        {"Min(3, 1, 2)", "1"},
        {"Max(3, [N])", "7.5"},
        {"Min(3, [Missing])", "3.0"},
        // Dates: whole units, the second argument taken from the first; a month added to its 31st ends the
        // shorter month.
        {"DateTimeAdd([D], 1, \"month\")", "2024-02-29 00:00:00"},
        {"DateTimeAdd([T], -2, \"hours\")", "2024-03-05 12:07:09"},
        {"DateTimeAdd([D], 10, \"days\")", "2024-02-10 00:00:00"},
        {"DateTimeDiff(\"2024-03-15\", \"2024-01-20\", \"months\")", "1"},
        {"DateTimeDiff([T], \"2024-03-01\", \"days\")", "4"},
        {"DateTimeDiff([D], [T], \"days\")", "-34"},
        {"DateTimeYear([D])", "2024"},
        {"DateTimeMonth([D])", "1"},
        {"DateTimeDay([D])", "31"},
        {"DateTimeHour([T])", "14"},
        {"DateTimeMinutes([T])", "7"},
        {"DateTimeSeconds([T])", "9"},
        {"DateTimeFormat([T], \"%d/%m/%Y %H:%M\")", "05/03/2024 14:07"},
        {"DateTimeFormat([D], \"%B %y\")", "January 24"},
        {"DateTimeParse(\"05/03/2024\", \"%d/%m/%Y\")", "2024-03-05 00:00:00"},
        {"DateTimeParse(\"not a date\", \"%d/%m/%Y\")", "NULL"},
        {"DateTimeToday() = ToDate(DateTimeNow())", "true"},
        // Conditions.
        {"IIF([N] > 5, \"big\", \"small\")", "big"},
        {"Switch([I], \"other\", -7, \"minus seven\", 1, \"one\")", "minus seven"},
        {"Switch(2, \"other\", 1, \"one\")", "other"},
        {"IsNull(Null())", "true"},
        {"Coalesce([Nothing], [Name])", "Anna Lee"},
        {"[I] IN (1, -7)", "true"},
        {"[Order] + 1", "3"},
    };
    Database db;
    Connection connection(db);
    for (const auto &[alteryx, expected] : cases) {
        EXPECT_TRUE(AlteryxFieldSanitize::untranslatedFunctions(alteryx).isEmpty()) << alteryx;
        const QString sql = AlteryxFieldSanitize::expressionToDuckDb(alteryx);
        try {
            EXPECT_EQ(valueOf(connection, sql), expected) << alteryx << "\n  as " << sql.toStdString();
        } catch (const std::exception &failure) {
            ADD_FAILURE() << alteryx << "\n  as " << sql.toStdString() << "\n  " << failure.what();
        }
    }
}

// A function, or a form of its call, whose meaning cannot be given is named, never run with another meaning.
TEST(AlteryxFunctions, FunctionsWithoutTheToolsMeaningAreNamed) {
    const std::pair<const char *, QStringList> cases[] = {
        {"TitleCase([Name])", {"TitleCase"}},
        {"Contains([Name], \"a\", [Flag])", {"Contains"}},
        {"DateTimeAdd([D], 1, [Unit])", {"DateTimeAdd"}},
        {"DateTimeAdd([D], 1, \"fortnights\")", {"DateTimeAdd"}},
        {"DateTimeFormat([T], \"%e.%m.\")", {"DateTimeFormat"}},
        {"ToString([N], 2, 0, \",\")", {"ToString"}},
        {"ToNumber([Name], 1, 1, \",\")", {"ToNumber"}},
        {"REGEX_Replace([Name], \"a\", [Other])", {"REGEX_Replace"}},
        {"Substring([Name])", {"Substring"}},
        {"Left(CountWords([Name]), GetWord([Name], 1))", {"CountWords", "GetWord"}},
        {"Average([A], [B]) + Average([C])", {"Average"}},
        {"IsNull([A]) AND [B] IN (\"x\")", {}},
    };
    for (const auto &[alteryx, names] : cases)
        EXPECT_EQ(AlteryxFieldSanitize::untranslatedFunctions(alteryx), names) << alteryx;
}
