/*
 * Checks how export tasks store their format, path and worksheet layout in one text parted by
 * bars. ExportDataConfig puts a format word in front of the older payload, turns older task types
 * into "Export Data", and adjusts the file path when the format changes. It also tells whether a
 * path names a folder. ExportExcelLayoutConfig reads and writes six further segments that follow
 * the first four of an Excel payload.
 */
#include "model/codecs/export_data_config.h"
#include "model/codecs/export_excel_layout_config.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;
using F = ExportDataFormat;

namespace {

TEST(ExportDataConfig, MigratesLoadedTasks) {
    // The first two members go in and the others are expected back. For an older type the type
    // itself decides the format, so a leading format word is replaced; for "Export Data" the
    // leading word decides, and a text without one is taken as excel. With "out.xlsx|a,b||" no
    // word is recognised, so "excel|" is put in front of the whole text. wasLegacy depends on the
    // type alone: " Parquet |..." is tidied yet reported as current. Other task types pass through
    // unchanged with excel as a mere filler.
    const struct {
        const char *text;
        const char *type;
        F format;
        const char *newText;
        const char *newType;
        bool legacy;
    } cases[] = {
        {R"(C:\out\sales.del|Region,Amount|datetime|;|")", "Export to Delimited", F::csv,
         R"(csv|C:\out\sales.del|Region,Amount|datetime|;|")", "Export Data", true},
        {"out.xlsx|||Sheet1", "Export to Excel", F::excel, "excel|out.xlsx|||Sheet1", "Export Data", true},
        {"excel|out.xlsx||", "Export to Excel", F::excel, "excel|out.xlsx||", "Export Data", true},
        {"CSV|out.csv||", "Export Data", F::csv, "csv|out.csv||", "Export Data", false},
        {" Parquet |out.parquet||", "Export Data", F::parquet, "parquet|out.parquet||", "Export Data", false},
        {"out.xlsx|a,b||", "Export Data", F::excel, "excel|out.xlsx|a,b||", "Export Data", false},
        {"", "Export Data", F::excel, "excel|", "Export Data", false},
        {"csv|x", "Sort Data", F::excel, "csv|x", "Sort Data", false},
        {"csv|report||", "Export to Excel", F::excel, "excel|report||", "Export Data", true}, // path "csv" lost
    };
    for (const auto &c : cases) {
        const ExportDataMigration m = ExportDataConfig::migrateLoadedTask(c.text, c.type);
        EXPECT_EQ(m.format, c.format) << c.text;
        EXPECT_EQ(m.inputData, c.newText);
        EXPECT_EQ(m.taskType, c.newType);
        EXPECT_EQ(m.wasLegacy, c.legacy) << c.text;
    }
}

TEST(ExportDataConfig, FormatTokens) {
    EXPECT_EQ(ExportDataConfig::formatFromToken(" PARQUET "), F::parquet);
    // A file extension is no format word. Were it one, a path could be mistaken for the token in
    // front of a payload.
    EXPECT_EQ(ExportDataConfig::formatFromToken("xlsx"), std::nullopt);
    // The second argument is used when no format word is found; without it the fallback is excel,
    // even for a path ending in .csv as in the next line.
    EXPECT_EQ(ExportDataConfig::parseFormat("  ", F::csv), F::csv);
    EXPECT_EQ(ExportDataConfig::parseFormat("out.csv|a"), F::excel);
    EXPECT_EQ(ExportDataConfig::parseFormat("csv"), F::csv);
    EXPECT_EQ(ExportDataConfig::payloadWithoutFormat("csv"), "");
    // Only a recognised word is cut off, so an older payload that starts with its path keeps its
    // first segment.
    EXPECT_EQ(ExportDataConfig::payloadWithoutFormat("out.csv|a"), "out.csv|a");
    EXPECT_EQ(ExportDataConfig::encode(F::parquet, "p|f|"), "parquet|p|f|");
    // The family covers the older types and the current one, whereas isLegacyExportType leaves the
    // current one out. Both go by the exact spelling, as the lower-case name shows.
    EXPECT_TRUE(ExportDataConfig::isExportDataFamily("Export to Delimited"));
    EXPECT_FALSE(ExportDataConfig::isLegacyExportType("Export Data"));
    EXPECT_FALSE(ExportDataConfig::isExportDataFamily("export data"));
}

TEST(ExportDataConfig, AdjustsPathExtension) {
    // A known extension is swapped in any letter case, but an unknown one such as ".final" is
    // taken as part of the name and stays. A path that ends in a separator is a folder and gets
    // the file name "export". A blank path stays empty, so no name is invented for it.
    const struct {
        const char *path;
        F format;
        const char *result;
    } cases[] = {
        {"report.XLS", F::excel, "report.xlsx"},
        {"report.XLS", F::csv, "report.csv"},
        {"report.final", F::excel, "report.final"},
        {"report", F::parquet, "report.parquet"},
        {R"(C:\out\)", F::excel, R"(C:\out\export.xlsx)"},
        {"/data/v1.2/", F::csv, "/data/v1.2/export.csv"},
        {"/data/v1.2/report", F::csv, "/data/v1.2/report"},
        {" a.txt ", F::parquet, "a.parquet"},
        {"a.parquet", F::excel, "a.xlsx"},
        {"  ", F::csv, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportDataConfig::adjustPathExtension(c.path, c.format), c.result) << c.path;
    // This takes the payload without its format word. Only the first segment is a path, so the
    // field list and the rest must come out unchanged.
    EXPECT_EQ(ExportDataConfig::adjustPayloadPathExtension("out.xlsx|a,b|datetime|S", F::csv),
              "out.csv|a,b|datetime|S");
    EXPECT_EQ(ExportDataConfig::adjustPayloadPathExtension("", F::csv), "");
}

// Only a path that says where it goes is written where the user will look; a variable may hold the folder, and a
// relative folder is the project's.
TEST(ExportDataConfig, AnExportLacksAFolderUnlessItsPathNamesOne) {
    // Type and text are both needed, because "Export to PNG" has its path first while "Export
    // Data" has the format word before it. A path starting with "~" counts as lacking a folder
    // despite its slash. A task that is no export is not reported, even with an empty text.
    const struct {
        QString type;
        QString inputData;
        bool lacks;
    } cases[] = {
        {"Export Data", "", true},
        {"Export Data", "csv|sales|||,|\"", true},
        {"Export Data", "excel|out/sales.xlsx", false},
        {"Export Data", "csv|data/", false},
        {"Export Data", "csv|~/sales.csv", true},
        {"Export to PNG", "charts/q1.png||datetime|", false},
        {"Export to PNG", "q1.png", true},
        {"Export Data", "csv|/home/ann/sales|||,|\"", false},
        {"Export Data", "excel|C:\\Reports\\sales.xlsx", false},
        {"Export Data", "parquet|{{vFolder}}/sales", false},
        {"Export to Delimited", "sales.csv", true},
        {"Sort Data", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportDataConfig::exportTaskLacksFolder(c.type, c.inputData), c.lacks)
            << c.type.toStdString() << " " << c.inputData.toStdString();
}

TEST(ExportExcelLayoutConfig, ReadsAndWritesTheLayoutSegments) {
    EXPECT_EQ(ExportExcelLayoutConfig::fromPipeSegments(QString("out.xlsx|a||Sheet").split('|')),
              ExportExcelLayoutConfig());
    // The first layout segment switches the whole layout. With 0 there the following 1 is ignored
    // and the result equals the default.
    EXPECT_EQ(ExportExcelLayoutConfig::fromPipeSegments(QString("out.xlsx|a||Sheet|0|1").split('|')),
              ExportExcelLayoutConfig());
    const ExportExcelLayoutConfig alternating(true, true, ExcelExportRowGrouping::alternatingGroups, "Region", false,
                                              true);
    EXPECT_EQ(alternating.toPipeSuffix(), "|1|1|alternating|Region|0|1");
    // The prefix supplies exactly four segments and the suffix begins with its own bar, so the
    // layout starts at index 4. A prefix with another count would shift each value.
    EXPECT_EQ(ExportExcelLayoutConfig::fromPipeSegments(("out.xlsx|Region||S" + alternating.toPipeSuffix()).split('|')),
              alternating);
    const ExportExcelLayoutConfig none(true, false, ExcelExportRowGrouping::none, "Region", true, false);
    // Without grouping the field name is not written, but its empty segment stays so that the two
    // flags behind it keep their positions.
    EXPECT_EQ(none.toPipeSuffix(), "|1|0|none||1|0");
    // A layout that is off writes nothing, which leaves the text in its shorter form and loses the
    // other settings.
    EXPECT_EQ(ExportExcelLayoutConfig(false, true, ExcelExportRowGrouping::none, "", true, true).toPipeSuffix(), "");
    // The text ends after an unknown grouping word: the word reads as none, and the absent width
    // flag reads as off.
    const ExportExcelLayoutConfig partial =
        ExportExcelLayoutConfig::fromPipeSegments(QString("o|||S|1|1|fancy").split('|'));
    EXPECT_TRUE(partial.enabled());
    EXPECT_TRUE(partial.freezeTopRow());
    EXPECT_EQ(partial.rowGrouping(), ExcelExportRowGrouping::none);
    EXPECT_FALSE(partial.autoColumnWidths());
}

} // namespace
