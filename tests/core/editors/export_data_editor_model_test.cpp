// The Export Data editor's model: the stored export strings of each format read and written back, the
// format switch and the save checks.

#include "editors/export_data_editor_model.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

const FieldList kFields{AclField("Region", "Character", 1, 10), AclField("Amount", "Numeric", 11, 8, 2),
                        AclField("JE_Number", "Numeric", 19, 6)};

ExportDataEditorModel editor(const QString &config, bool quindle = true, const QString &folder = {},
                             const QString &upstream = {}) {
    return ExportDataEditorModel({.taskName = "Export1",
                                  .configText = config,
                                  .inputFields = kFields,
                                  .projectFolder = folder,
                                  .upstreamTableName = upstream,
                                  .advancedLayout = quindle,
                                  .allowParquet = quindle});
}

QString sep() { return QString(QDir::separator()); }

TEST(ExportDataEditorModelTest, StoredStringsOfEveryFormatSaveBackUnchanged) {
    // Stored with this platform's separator, so the joined path comes back as it went in.
    const QString path = "C:" + sep() + "Exports" + sep() + "Sales";
    const struct {
        QString config;
        bool quindle;
    } cases[] = {
        {"excel|" + path + "|Region,Amount|datetime|sheet1", false},
        {"excel|" + path + "||datetime|Totals", false},
        {"excel|" + path + "||datetime|sheet1|1|1|alternating|Region|1|1", true},
        {"excel|" + path + "||datetime|sheet1|1|0|none||0|1", true},
        {"csv|" + path + "|Region,Amount|datetime|;|'", false},
        {"csv|" + path + "||datetime|,|'", true},
        {"parquet|" + path + "|Region,Amount|datetime", true},
        {"parquet|" + path + "||", true},
    };
    for (const auto &c : cases) {
        const ExportDataEditorModel model = editor(c.config, c.quindle);
        const TaskEditorSaveOutcome saved = model.save();
        ASSERT_TRUE(saved.accepted()) << c.config.toStdString() << ": " << saved.refusal.toStdString();
        EXPECT_EQ(saved.result->configuration, c.config);
        EXPECT_EQ(saved.result->title, "Export1");
    }
}

TEST(ExportDataEditorModelTest, NewTasksOpenWithTheirDefaults) {
    // A new task names no file: each format asks for one before it saves.
    const struct {
        QString config;
        bool quindle;
        const char *refusal;
    } unnamed[] = {
        {"", false, "Enter a filename for the Excel export"},
        {"csv|", true, "Enter a filename for the CSV export"},
        {"parquet|", true, "Enter a filename for the Parquet export"},
    };
    for (const auto &c : unnamed) {
        ExportDataEditorModel model = editor(c.config, c.quindle, "/proj");
        EXPECT_EQ(model.options().fileName(), "");
        EXPECT_EQ(model.save().refusal, c.refusal) << c.config.toStdString();
    }
    // ACL mode: the project's folder, stamp on, all fields, "Sheet1", no layout.
    ExportDataEditorModel acl = editor("", false, "/proj");
    acl.options().setFileName("Out");
    EXPECT_EQ(acl.save().result->configuration, "excel|/proj" + sep() + "Out||datetime|sheet1");
    // Korvel mode: no folder yet, and the three layout switches on.
    ExportDataEditorModel quindle = editor("");
    quindle.options().setFileName("Out");
    EXPECT_EQ(quindle.save().refusal, "Select a folder for the Excel export");
    quindle.options().setFolder("/out");
    EXPECT_EQ(quindle.save().result->configuration, "excel|/out" + sep() + "Out||datetime|sheet1|1|1|none||1|1");
    EXPECT_EQ(editor("csv|").format(), ExportDataFormat::csv);
    ExportDataEditorModel csv = editor("csv|");
    csv.options().setFileName("Out");
    EXPECT_EQ(csv.save().result->configuration, "csv|Out||datetime|,|\"");
}

TEST(ExportDataEditorModelTest, ReadingPathsAndSheets) {
    struct Case {
        const char *config;
        const char *folder;
        const char *fileName;
        const char *sheet;
    } cases[] = {
        {"excel|report|", "", "report", "Sales"},           // no folder; empty sheet: the upstream table
        {"excel|C:\\Out\\|", "C:\\Out", "export", "Sales"}, // ends in a separator
        {"excel|C:/Out/Book.XLSX||datetime|SHEET1", "C:/Out", "Book", "Sheet1"},
        {"excel|/home/a/b.xlsx||| Tab ", "/home/a", "b", "Tab"},
        {"C:\\Legacy\\Old|Region|datetime|sheet1", "C:\\Legacy", "Old", "Sheet1"}, // no token: Excel
    };
    for (const Case &c : cases) {
        const ExportDataEditorModel model = editor(c.config, true, {}, "Sales");
        EXPECT_EQ(model.format(), ExportDataFormat::excel) << c.config;
        // Either separator splits; the folder is kept as it was written.
        EXPECT_EQ(model.options().folder(), c.folder) << c.config;
        EXPECT_EQ(model.options().fileName(), c.fileName) << c.config;
        EXPECT_EQ(model.options().worksheet(), c.sheet) << c.config;
    }
    EXPECT_EQ(editor("excel|x", true).options().worksheet(), "Sheet1");
}

TEST(ExportDataEditorModelTest, ParquetIsOfferedOnlyWhereAllowed) {
    const ExportDataEditorModel acl = editor("parquet|/out/data|Region|datetime", false);
    EXPECT_EQ(acl.format(), ExportDataFormat::excel);
    ExportDataEditorModel model = acl;
    EXPECT_FALSE(model.switchFormat(ExportDataFormat::parquet));
    EXPECT_FALSE(model.switchFormat(ExportDataFormat::excel)); // already selected
    EXPECT_EQ(model.save().result->configuration.left(6), "excel|");
}

TEST(ExportDataEditorModelTest, AFormatSwitchKeepsPathFieldsAndStampAndResetsTheRest) {
    ExportDataEditorModel model = editor("excel|/out/report|Amount,Region|datetime|Totals|1|1|alternating|Region|0|0");
    model.options().setFileName("renamed");
    ASSERT_TRUE(model.switchFormat(ExportDataFormat::csv));
    EXPECT_EQ(model.options().fileName(), "renamed.csv");
    EXPECT_EQ(model.options().selectedFields(), (QStringList{"Amount", "Region"}));
    EXPECT_TRUE(model.options().includeDateTime());
    // The sheet name is not read as a delimiter.
    EXPECT_EQ(model.options().delimiter(), ",");
    EXPECT_EQ(model.options().stringIdentifier(), "\"");
    ASSERT_TRUE(model.switchFormat(ExportDataFormat::excel));
    EXPECT_EQ(model.options().fileName(), "renamed");
    EXPECT_EQ(model.options().worksheet(), "Sheet1");
    EXPECT_TRUE(model.options().freezeTopRow());
    EXPECT_EQ(model.options().grouping(), ExcelExportRowGrouping::none);
    EXPECT_EQ(model.save().result->configuration,
              "excel|/out" + sep() + "renamed|Amount,Region|datetime|sheet1|1|1|none||1|1");
    // A folder with a point and no known extension goes over unchanged.
    ExportDataEditorModel dotted = editor("excel|C:\\my.data\\report||");
    dotted.switchFormat(ExportDataFormat::csv);
    EXPECT_EQ(dotted.options().folder(), "C:\\my.data");
    EXPECT_EQ(dotted.options().fileName(), "report");
}

TEST(ExportDataEditorModelTest, ChecksThatKeepTheDialogOpen) {
    struct Case {
        const char *config;
        std::function<void(ExportOptionsModel &)> edit;
        const char *refusal;
    } cases[] = {
        {"excel|/out/a||", [](ExportOptionsModel &o) { o.setFileName("  "); }, "Enter a filename for the Excel export"},
        {"excel|a||", [](ExportOptionsModel &) {}, "Select a folder for the Excel export"},
        {"parquet|/out/a||", [](ExportOptionsModel &o) { o.setFileName(""); },
         "Enter a filename for the Parquet export"},
        {"parquet|/out/a||", [](ExportOptionsModel &o) { o.setIncludeAllFields(false); },
         "Select at least one field, or include all fields"},
        {"csv|/out/a||", [](ExportOptionsModel &o) { o.setDelimiter("|"); },
         "The delimiter and string identifier cannot contain \"|\" in this format."},
        {"csv|/out/a||", [](ExportOptionsModel &o) { o.setStringIdentifier("'|"); },
         "The delimiter and string identifier cannot contain \"|\" in this format."},
        {"csv|/out/a||", [](ExportOptionsModel &o) { o.setFileName("a|b"); },
         "The export folder and filename cannot contain \"|\"."},
    };
    for (const Case &c : cases) {
        ExportDataEditorModel model = editor(c.config);
        c.edit(model.options());
        EXPECT_EQ(model.save().refusal, c.refusal) << c.config;
    }
    // A delimited file needs a name: without one the run would have no file to write.
    ExportDataEditorModel csv = editor("csv|x");
    csv.options().setFileName(" ");
    EXPECT_EQ(csv.save().refusal, "Enter a filename for the CSV export");
    // Otherwise it is saved as it stands: no folder, an empty delimiter.
    csv.options().setDelimiter("");
    csv.options().setFileName("x");
    EXPECT_EQ(csv.save().result->configuration, "csv|x||||\"");
    EXPECT_EQ(editor("csv||||\"").options().fileName(), "export");
}

TEST(ExportDataEditorModelTest, TheSheetAndTheGroupFieldAreWrittenSafely) {
    ExportDataEditorModel model = editor("excel|/o/a||", true);
    model.options().setWorksheet(" a|b ");
    model.options().setGrouping(ExcelExportRowGrouping::alternatingGroups);
    EXPECT_EQ(model.options().resolvedGroupField(), "Region");
    model.options().setGroupField("Gone");
    EXPECT_EQ(model.options().resolvedGroupField(), "Region");
    model.options().setGroupField("JE_Number");
    EXPECT_TRUE(model.save().result->configuration.endsWith("|a_b|1|0|alternating|JE_Number|0|0"));
    model.options().setWorksheet("  ");
    model.options().setGrouping(ExcelExportRowGrouping::none);
    EXPECT_TRUE(model.save().result->configuration.endsWith("|sheet1|1|0|none||0|0"));
    // Without advanced layout a stored layout is neither read nor written back.
    EXPECT_EQ(editor("excel|/o/a||datetime|S|1|1|alternating|Region|1|1", false).save().result->configuration,
              "excel|/o" + sep() + "a||datetime|S");
}

TEST(ExportDataEditorModelTest, TheExportListKeepsOrderAndUnknownFields) {
    ExportDataEditorModel model = editor("parquet|/o/a|Gone,Amount|");
    ExportOptionsModel &options = model.options();
    EXPECT_EQ(options.fieldTypeLabel("Gone"), "Unknown");
    EXPECT_EQ(options.fieldTypeLabel("Amount"), "Numeric");
    options.addField("Region");
    options.reorderFields(0, 3);
    EXPECT_EQ(options.selectedFields(), (QStringList{"Amount", "Region", "Gone"}));
    options.removeFieldAt(2);
    options.setFileName("data.PARQUET");
    EXPECT_EQ(options.fileName(), "data");
    EXPECT_EQ(model.save().result->configuration, "parquet|/o" + sep() + "data|Amount,Region|");
}

} // namespace

// The extension shown after the file name is the one the run writes: a Korvel run writes ".csv", an ACL
// export ".del"; a typed ending of that extension is dropped.
TEST(ExportDataEditorModelTest, TheDelimitedSuffixIsTheExtensionTheRunWrites) {
    for (const bool quindle : {true, false}) {
        ExportDataEditorModel model({.configText = "csv|/out/Output.csv",
                                     .inputFields = kFields,
                                     .advancedLayout = quindle,
                                     .allowParquet = quindle,
                                     .writesCsv = quindle});
        EXPECT_EQ(model.options().fileSuffix(), quindle ? ".csv" : ".del");
        EXPECT_EQ(model.options().fileName(), quindle ? "Output" : "Output.csv");
        model.options().setFileName(quindle ? "Report.CSV" : "Report.del");
        EXPECT_EQ(model.options().fileName(), "Report");
    }
}
