/*
 * Checks how the column model keeps user choices apart from inferred settings. Setting a type or
 * date format flags it as chosen, and inference fills in just what is not flagged; clearing the
 * flags opens the columns to inference again. Saved lists load as choices and are turned into
 * specs for CSV and Parquet.
 */
#include "importers/import_column_model.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(ImportColumnModel, InferenceNeverOverwritesWhatTheUserChose) {
    ImportColumnModel model({"Day", "Amount"});
    model.setType(0, "date");
    model.setDateFormat(0, "eu_dmy_slash");
    // The type and date format offered here lose to the flagged ones, while the unflagged decimals
    // take the 4.
    model.applyInferred(0, {"string", QString("iso_ymd"), std::nullopt, 4});
    model.applyInferred(1, {"numeric", std::nullopt, std::nullopt, 12});
    EXPECT_EQ(model.at(0).typeKey, "date");
    EXPECT_EQ(model.at(0).dateFormatId, "eu_dmy_slash");
    EXPECT_EQ(model.at(0).decimals, 4); // not chosen, so inferred
    EXPECT_EQ(model.at(1).typeKey, "numeric");
    EXPECT_EQ(model.at(1).decimals, 8); // held to 0..8

    // A new header: choices stay with their column position; new columns start unflagged.
    model.setColumnNames({"When", "Total", "Note"});
    EXPECT_EQ(model.at(0).name, "When");
    EXPECT_TRUE(model.at(0).typeSet);
    EXPECT_FALSE(model.at(2).typeSet);
    model.applyInferred(2, {"numeric"});
    EXPECT_EQ(model.at(2).typeKey, "numeric");
    // A shorter header drops the columns past its end.
    model.setColumnNames({"When"});
    EXPECT_EQ(model.size(), 1);
    // Without the flag the chosen "date" gives way to the inferred "string".
    model.clearFlags();
    model.applyInferred(0, {"string"});
    EXPECT_EQ(model.at(0).typeKey, "string");
}

TEST(ImportColumnModel, SavedListsAndLoadSpecs) {
    // The format list is one entry short for three columns.
    const ImportColumnLists saved =
        ImportColumnLists::withDefaults({"a", "b", "c"}, {"numeric", "date", "keep"}, QStringList{"", "us_mdy_slash"},
                                        std::nullopt, QList<int>{3, 0, 0});
    ImportColumnModel model = ImportColumnModel::fromColumnLists(saved);
    EXPECT_TRUE(model.at(0).typeSet);
    EXPECT_TRUE(model.at(1).dateFormatSet);
    model.applyInferred(1, {"string", QString("iso_ymd")});
    EXPECT_EQ(model.at(1).typeKey, "date");
    EXPECT_EQ(model.at(1).dateFormatId, "us_mdy_slash");
    EXPECT_EQ(ImportColumnModel::fromColumnLists(model.toColumnLists()).toColumnLists(), model.toColumnLists());

    const QList<CsvColumnImportSpec> csv = model.csvSpecs();
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0].typeKey, "numeric");
    EXPECT_EQ(csv[0].decimals, 3);
    // An empty stored format becomes no format at all in the spec.
    EXPECT_EQ(csv[0].dateFormatId, std::nullopt);
    EXPECT_EQ(csv[1].dateFormatId, QString("us_mdy_slash"));
    EXPECT_EQ(csv[2].typeKey, "string"); // delimited text has no file type to keep
    // Positions count from 1.
    EXPECT_EQ(csv[2].position, 3);
    const QList<ParquetColumnImportSpec> parquet = model.parquetSpecs();
    EXPECT_EQ(parquet[2].typeKey, "keep");
    EXPECT_EQ(parquet[0].decimals, 3);
}

} // namespace
} // namespace kto
