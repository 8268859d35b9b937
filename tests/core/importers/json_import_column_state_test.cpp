#include "importers/json/json_import_column_state.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Records = QList<QHash<QString, QString>>;

Records recordsOf(const QStringList &keys, const QList<QStringList> &rows) {
    Records out;
    for (const QStringList &row : rows) {
        QHash<QString, QString> record;
        for (qsizetype i = 0; i < keys.size() && i < row.size(); ++i)
            record.insert(keys[i], row[i]);
        out.append(record);
    }
    return out;
}

const QStringList kKeys = {"amount", "day", "at", "blank", "name"};
const Records kRecords = recordsOf(kKeys, {{"1.50", "2024-01-31", "2024-01-31 10:00:00", " ", "a"},
                                           {"2.125", "2024-02-01", "2024-02-01 11:30:00", "", "b"},
                                           {"3", "2024-02-02", "2024-02-02 12:00:00", "", "c"}});

TEST(JsonImportColumnState, NumbersPastEighteenDigitsAreNumericUpToThirtyEight) {
    // Ids and amounts as services emit them: unsigned 64-bit ids, long decimals. The load holds a Numeric column
    // in 38 digits when an amount needs them; a number past even those would load empty, so its column stays text.
    struct Case {
        const char *key;
        const char *longest;
        JsonPreviewColumnType type;
    };
    const Case cases[] = {
        {"id", "18446744073709551615", JsonPreviewColumnType::numeric},
        {"account", "12345678901234567890123", JsonPreviewColumnType::numeric},
        {"amount", "12345678901234567.89", JsonPreviewColumnType::numeric}, // 19 digits with its 2 decimals
        {"widest", "123456789012345678901234567890123456.78", JsonPreviewColumnType::numeric},   // 38
        {"past", "1234567890123456789012345678901234567.89", JsonPreviewColumnType::stringType}, // 39
        {"small", "9007199254740993", JsonPreviewColumnType::numeric},
        {"codes", "1,5", JsonPreviewColumnType::stringType}, // a decimal comma, not 15
    };
    QStringList keys;
    QStringList longest;
    for (const Case &c : cases) {
        keys.append(c.key);
        longest.append(c.longest);
    }
    JsonImportColumnState state;
    state.syncColumnTypes(keys, recordsOf(keys, {longest, {"2", "1", "0.01", "0.01", "0.01", "2", "2,25"}}));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].key);
        EXPECT_EQ(state.columnType(i), cases[i].type);
    }
}

// A column whose widest amount leaves fewer decimals in 38 digits than another value shows is Numeric with the
// decimals that fit, not text, and not so many decimals that the wide amount could not be read.
TEST(JsonImportColumnState, AWideAmountBesideLongerDecimalsIsNumericWithTheDecimalsThatFit) {
    const QStringList keys = {"amount", "big"};
    JsonImportColumnState state;
    state.syncColumnTypes(keys,
                          recordsOf(keys, {{"123456789012345678901234567890123456.78", "1.5E+20"}, {"0.0001", "7"}}));
    EXPECT_EQ(state.columnType(0), JsonPreviewColumnType::numeric);
    EXPECT_EQ(state.resolvedDecimals(0), 2);
    EXPECT_EQ(state.columnType(1), JsonPreviewColumnType::numeric);
    EXPECT_EQ(state.resolvedDecimals(1), 0);
}

TEST(JsonImportColumnState, GuessesTypesFormatsAndDecimalsFromTheSamples) {
    JsonImportColumnState state;
    state.syncColumnTypes(kKeys, kRecords);
    EXPECT_EQ(state.columnType(0), JsonPreviewColumnType::numeric);
    EXPECT_EQ(state.resolvedDecimals(0), 3); // trailing zeros do not count; the largest count wins
    EXPECT_EQ(state.columnType(1), JsonPreviewColumnType::date);
    EXPECT_EQ(state.resolvedDateFormat(1), TextDateFormat::isoYmd);
    EXPECT_EQ(state.columnType(2), JsonPreviewColumnType::dateTime);
    EXPECT_EQ(state.columnType(3), JsonPreviewColumnType::stringType); // no samples
    EXPECT_EQ(state.columnSamples(3), QStringList{});
    EXPECT_EQ(state.columnType(9), JsonPreviewColumnType::stringType); // beyond the lists
    EXPECT_EQ(state.resolvedDecimals(9), 2);

    // An all-blank column made Numeric gets 2 decimals; as Date it gets isoYmd; as DateTime isoDateTime.
    state.onColumnTypeChanged(3, JsonPreviewColumnType::numeric);
    EXPECT_EQ(state.resolvedDecimals(3), 2);
    state.onColumnTypeChanged(3, JsonPreviewColumnType::date);
    EXPECT_EQ(state.resolvedDateFormat(3), TextDateFormat::isoYmd);
    EXPECT_EQ(state.resolvedDecimals(3), 0);
    state.onColumnTypeChanged(3, JsonPreviewColumnType::dateTime);
    EXPECT_EQ(state.resolvedDateTimeFormat(3), TextDateTimeFormat::isoDateTime);
}

TEST(JsonImportColumnState, UserChoicesAndTheirFlags) {
    JsonImportColumnState state;
    state.syncColumnTypes(kKeys, kRecords);
    state.onDecimalsChanged(0, 12);
    EXPECT_EQ(state.resolvedDecimals(0), 8);
    state.onColumnTypeChanged(0, JsonPreviewColumnType::stringType); // decimals go to 0 ...
    EXPECT_EQ(state.columns()[0].decimals, 0);
    state.onColumnTypeChanged(0, JsonPreviewColumnType::numeric); // ... and are guessed again
    EXPECT_EQ(state.resolvedDecimals(0), 3);

    state.onDateFormatChanged(1, TextDateFormat::euDmySlash);
    EXPECT_EQ(state.resolvedDateFormat(1), TextDateFormat::euDmySlash);
    state.onColumnTypeChanged(1, JsonPreviewColumnType::date); // always guessed again
    EXPECT_EQ(state.resolvedDateFormat(1), TextDateFormat::isoYmd);

    state.onDateTimeFormatChanged(2, TextDateTimeFormat::isoDateTimeSeconds);
    EXPECT_EQ(state.resolvedDateTimeFormat(2), TextDateTimeFormat::isoDateTime); // never shown or saved

    state.onColumnTypeChanged(4, JsonPreviewColumnType::date);
    state.onDateFormatChanged(4, TextDateFormat::usMdySlash);
    // A new parse with the same number of columns keeps the user's type and format by position.
    const QStringList other = {"x1", "x2", "x3", "x4", "x5"};
    state.syncColumnTypes(other, recordsOf(other, {{"1", "2", "3", "4", "5"}}));
    EXPECT_EQ(state.columnType(4), JsonPreviewColumnType::date);
    EXPECT_EQ(state.resolvedDateFormat(4), TextDateFormat::usMdySlash);
    // With a different number of columns, flagged entries are carried over by position too.
    const QStringList six = {"y1", "y2", "y3", "y4", "y5", "y6"};
    state.syncColumnTypes(six, recordsOf(six, {{"a", "b", "c", "d", "e", "f"}}));
    EXPECT_EQ(state.columnType(4), JsonPreviewColumnType::date);
    EXPECT_EQ(state.columnType(5), JsonPreviewColumnType::stringType);
    state.onColumnTypeChanged(42, JsonPreviewColumnType::numeric); // outside the lists: ignored
    EXPECT_EQ(state.columns().size(), 6);
    state.syncColumnTypes({}, {});
    EXPECT_TRUE(state.columns().isEmpty());
}

TEST(JsonImportColumnState, RestoresASavedConfigurationByPositionAndBuildsItsLists) {
    JsonImportColumnState state;
    state.syncColumnTypes(kKeys, kRecords);
    ImportColumnLists saved =
        ImportColumnLists::withDefaults({"a", "b", "c"}, {"numeric", "date", "bogus"}, QStringList{"", "eu_dmy_slash"},
                                        std::nullopt, QList<int>{5, 3, 0});
    saved.columnDecimalsExplicit = true;
    state.applyColumnTypesFromConfig(saved);
    EXPECT_EQ(state.columnType(0), JsonPreviewColumnType::numeric);
    EXPECT_EQ(state.resolvedDecimals(0), 5);
    EXPECT_TRUE(state.columns()[0].decimalsSet);
    EXPECT_EQ(state.resolvedDateFormat(1), TextDateFormat::euDmySlash);
    EXPECT_EQ(state.columns()[1].decimals, 0);
    EXPECT_EQ(state.columnType(2), JsonPreviewColumnType::stringType);
    EXPECT_EQ(state.columnType(3), JsonPreviewColumnType::stringType); // beyond the saved three

    const ImportColumnLists lists = state.columnListsForConfig();
    EXPECT_EQ(lists.columnNames, kKeys);
    EXPECT_EQ(lists.columnTypes, (QStringList{"numeric", "date", "string", "string", "string"}));
    EXPECT_EQ(lists.columnDecimals, (QList<int>{5, 0, 0, 0, 0}));
    EXPECT_EQ(lists.columnDateFormats[1], "eu_dmy_slash");
    EXPECT_EQ(lists.columnDateFormats[0], "");
    EXPECT_TRUE(lists.columnDecimalsExplicit);

    // Every column ignored: all stay in the output fields, typed "Ignore" with length 0.
    const QList<AclField> fields =
        JsonImportColumnState::aclFieldsForConfig(ImportColumnLists::withDefaults({"a", "b"}, {"ignore", "ignore"}));
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[1].type(), "Ignore");
    EXPECT_EQ(fields[1].length(), 0);
    EXPECT_EQ(fields[1].startPosition(), 2);
}

} // namespace
