// The Import Data editor without its widgets: its reading and writing of the configuration text, the
// field guess of delimited files, the kind switch and what Save hands over.

#include "editors/import_data_editor_model.h"
#include "importers/import_data_output_fields.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

using Kind = ImportSourceKind;

TEST(ImportDataInputText, ReadsEveryForm) {
    struct Case {
        const char *text;
        ImportDataInputState editor;
        std::optional<QString> decodedPath; // what the readers of the text (propagation, SQL) see
        QString decodedDelimiter;
        int decodedIgnore;
    };
    const Case cases[] = {
        {"CSV|C:\\data\\a.csv|;", {Kind::csv, "C:\\data\\a.csv", ";", 0}, QString("C:\\data\\a.csv"), ";", 0},
        {"CSV|C:\\data\\a.csv|\\t|ignoreRows=3",
         {Kind::csv, "C:\\data\\a.csv", "\t", 3},
         QString("C:\\data\\a.csv"),
         "\t",
         3},
        {"CSV|C:\\data\\a.csv", {Kind::csv, "C:\\data\\a.csv", ",", 0}, QString("C:\\data\\a.csv"), ",", 0},
        {"CSV|C:\\data\\a.csv|", {Kind::csv, "C:\\data\\a.csv", ",", 0}, QString("C:\\data\\a.csv"), ",", 0},
        {"CSV|a.csv|,|ignoreRows=x", {Kind::csv, "a.csv", ",|ignoreRows=x", 0}, QString("a.csv"), ",|ignoreRows=x", 0},
        {"CSV|a.csv|,|ignoreRows=-2",
         {Kind::csv, "a.csv", ",|ignoreRows=-2", 0},
         QString("a.csv"),
         ",|ignoreRows=-2",
         0},
        {"CSV|a.csv|,|ignoreRows=99999999999",
         {Kind::csv, "a.csv", ",|ignoreRows=99999999999", 0},
         QString("a.csv"),
         ",|ignoreRows=99999999999",
         0},
        {"CSV||;", {Kind::csv, "", ",", 0}, std::nullopt, ",", 0},
        {"CSV|   ", {Kind::csv, "", ",", 0}, std::nullopt, ",", 0},
        {"PARQUET|  /lake/x.parquet ", {Kind::parquet, "/lake/x.parquet", ",", 0}, std::nullopt, ",", 0},
        {"PARQUET|   ", {Kind::csv, "PARQUET|   ", ",", 0}, QString("PARQUET|   "), ",", 0},
        {"EXCEL", {Kind::excel, "", ",", 0}, std::nullopt, ",", 0},
        {"PRINT_REPORT", {Kind::printReport, "", ",", 0}, std::nullopt, ",", 0},
        {"REST_API", {Kind::restApi, "", ",", 0}, std::nullopt, ",", 0},
        {"JSON", {Kind::json, "", ",", 0}, std::nullopt, ",", 0},
        {"GOOGLE_SHEETS", {Kind::googleSheets, "", ",", 0}, std::nullopt, ",", 0},
        {"excel", {Kind::csv, "excel", ",", 0}, QString("excel"), ",", 0},
        {"/plain/path.csv", {Kind::csv, "/plain/path.csv", ",", 0}, QString("/plain/path.csv"), ",", 0},
        {"", {Kind::csv, "", ",", 0}, std::nullopt, ",", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parseImportDataInputState(c.text), c.editor) << c.text;
        const ImportDataInput decoded = parseImportDataInput(c.text);
        EXPECT_EQ(decoded.path.isEmpty() ? std::nullopt : std::optional<QString>(decoded.path), c.decodedPath)
            << c.text;
        EXPECT_EQ(decoded.delimiter, c.decodedDelimiter) << c.text;
        EXPECT_EQ(decoded.ignoreRows, c.decodedIgnore) << c.text;
    }
}

TEST(ImportDataInputText, WritesEveryKindAndReadsItBack) {
    struct Case {
        ImportDataInputState state;
        const char *text;
    };
    const Case cases[] = {
        {{Kind::csv, "/d/a.csv", "\t", 0}, "CSV|/d/a.csv|\\t"},
        {{Kind::csv, "/d/a.csv", ";", 2}, "CSV|/d/a.csv|;|ignoreRows=2"},
        {{Kind::csv, "/d/a.csv", ",", -4}, "CSV|/d/a.csv|,"},
        {{Kind::parquet, " /d/b.parquet ", ",", 0}, "PARQUET|/d/b.parquet"},
        {{Kind::excel, "", ",", 0}, "EXCEL"},
        {{Kind::printReport, "", ",", 0}, "PRINT_REPORT"},
        {{Kind::restApi, "", ",", 0}, "REST_API"},
        {{Kind::json, "", ",", 0}, "JSON"},
        {{Kind::googleSheets, "", ",", 0}, "GOOGLE_SHEETS"},
    };
    for (const Case &c : cases) {
        const QString text = encodeImportDataInputState(c.state);
        EXPECT_EQ(text, c.text);
        ImportDataInputState expected = c.state;
        expected.path = expected.path.trimmed();
        expected.ignoreRows = std::max(expected.ignoreRows, 0);
        EXPECT_EQ(parseImportDataInputState(text), expected) << c.text;
    }
}

class CsvFieldGuessTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QByteArray &content) {
        QString path = dir.filePath("f" + QString::number(++files_) + ".csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

private:
    int files_ = 0;
};

TEST_F(CsvFieldGuessTest, ColumnTypes) {
    const QString longText(60, QChar('x'));
    const QString path = write("a,,c,d,e,f,g,h,i,empty\r\n"
                               "1,skip,1,2024-01-31,2024-01-31,\"1,234\"," +
                               longText.toUtf8() +
                               ",0x1F,-3e2,\n"
                               "2.5,skip,2,n/a,2024/02/01,7,y,12,NaN,\r"
                               "10,skip,10,2024-03-01,2024-03-01,8,z,-4,Infinity,\n"
                               "short,line\n");
    const CsvFieldGuess guess = guessCsvFields(path, ",", 0);
    EXPECT_EQ(guess.error, "");
    const FieldList expected = {
        AclField("a", "Numeric", 1, 3, 2),
        AclField("c", "Numeric", 3, 2),
        // One value that is no date keeps the column text: "n/a" would fail a date conversion.
        AclField("d", "Character", 4, 50),
        AclField("e", "Date", 5, 10),
        AclField("f", "Character", 6, 50),
        AclField("g", "Character", 7, 70),
        AclField("h", "Numeric", 8, 4),
        AclField("i", "Numeric", 9, 8, 2),
        AclField("empty", "Character", 10, 50),
    };
    EXPECT_EQ(guess.fields, expected);
}

TEST_F(CsvFieldGuessTest, SkippedLinesDelimitersAndQuotes) {
    const QString path = write("junk\njunk\nname;note\nx;\"open;quote\n");
    EXPECT_EQ(guessCsvFields(path, ";", 2).fields,
              (FieldList{AclField("name", "Character", 1, 50), AclField("note", "Character", 2, 50)}));
    // An unbalanced quote keeps the rest of the line, delimiters included, in the last cell.
    EXPECT_EQ(_parseCsvLine("x;\"open;quote", ";"), (QStringList{"x", "open;quote"}));
    const QString tabbed = write("a\tb\n1\t2\n");
    EXPECT_EQ(guessCsvFields(tabbed, "\\t", 0).fields.size(), 2);
}

TEST_F(CsvFieldGuessTest, Failures) {
    const QString five = write("h\n1\n2\n3\n4\n");
    EXPECT_EQ(guessCsvFields(five, ",", 10).error, "CSV has no rows after ignoring the first 5 line(s)");
    EXPECT_EQ(guessCsvFields(write(""), ",", 0).error, "CSV file is empty");
    EXPECT_EQ(guessCsvFields(dir.filePath("missing.csv"), ",", 0).error,
              "File does not exist: " + dir.filePath("missing.csv"));
    EXPECT_TRUE(guessCsvFields(dir.filePath("missing.csv"), ",", 0).fields.isEmpty());
}

TEST_F(CsvFieldGuessTest, ReadsOnlyTheSampledLines) {
    // Line 101 on would make the column text; only the header and 99 data lines are sampled.
    QByteArray content = "n\n";
    for (int i = 0; i < 99; ++i)
        content += "1\n";
    content += "x\nnot a number\n";
    EXPECT_EQ(guessCsvFields(write(content), ",", 0).fields, (FieldList{AclField("n", "Numeric", 1, 1)}));
}

TEST(CsvPlaceholderTableName, NamesThatStandForNoName) {
    struct Case {
        const char *name, *title;
        bool placeholder;
    };
    const Case cases[] = {
        {"", "T", true},
        {"  ", "T", true},
        {"imported_csv", "T", true},
        {"Task004", "T", true},
        {"TASK12", "T", true},
        {"Task", "T", false},
        {"Task4a", "T", false},
        {"My_Import__1", "My Import #1", true},
        {"Sales", "My Import", false},
        {"Sales", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCsvPlaceholderTableName(c.name, c.title), c.placeholder) << c.name << " / " << c.title;
}

ImportDataEditorInputs inputs(const QString &inputData) {
    ImportDataEditorInputs in;
    in.title = "Import";
    in.inputData = inputData;
    in.outputFields = {AclField("old", "Character", 1, 20)};
    in.outputTableName = "Task004";
    return in;
}

TEST(ImportDataEditorModel, StartsFromTheTask) {
    ImportDataEditorInputs csv = inputs("CSV|/d/a.csv|;");
    EXPECT_FALSE(ImportDataEditorModel(csv).wantsFieldGuessAtStart()); // it has fields
    EXPECT_EQ(ImportDataEditorModel(csv).tableNameLine(), "");         // Task004 is a placeholder
    csv.outputFields.clear();
    csv.outputTableName = "sales_in";
    const ImportDataEditorModel guessing(csv);
    EXPECT_TRUE(guessing.wantsFieldGuessAtStart());
    EXPECT_EQ(guessing.tableNameLine(), "Table name: sales_in (set in Settings)");
    EXPECT_EQ(guessing.infoLine(), "/d/a.csv");

    ImportDataEditorInputs excel = inputs("EXCEL");
    excel.excelImportJson =
        R"({"filePath": "/d/l.xlsx", "sheetName": "S", "tableName": "Ledger", "columnNames": [], "columnTypes": []})";
    const ImportDataEditorModel fromExcel(excel);
    EXPECT_EQ(fromExcel.kind(), Kind::excel);
    EXPECT_EQ(fromExcel.infoLine(), "Excel configured (table: Ledger). Use Settings to change.");
    EXPECT_TRUE(fromExcel.canSave());
    excel.excelImportJson = "not json";
    EXPECT_EQ(ImportDataEditorModel(excel).infoLine(), "Excel configured (table: \u2014). Use Settings to change.");
}

TEST(ImportDataEditorModel, SwitchingKindsDropsTheOtherKindsSettings) {
    ImportDataEditorInputs excel = inputs("EXCEL");
    excel.excelImportJson =
        R"({"filePath": "/d/l.xlsx", "sheetName": "S", "tableName": "Ledger", "columnNames": [], "columnTypes": []})";
    ImportDataEditorModel model(excel);
    model.setKind(Kind::csv);
    model.setKind(Kind::excel);
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.infoLine(), "Use Settings to open the Excel import wizard and click Save.");

    ImportDataEditorInputs rest = inputs("REST_API");
    rest.restApiImportJson = "{}";
    ImportDataEditorModel fromRest(rest);
    fromRest.setKind(Kind::csv);
    EXPECT_EQ(fromRest.infoLine(), "No file chosen. Click Settings to set file and delimiter.");
    EXPECT_EQ(fromRest.fields().size(), 1); // the old fields show until the wizard replaces them
    EXPECT_FALSE(fromRest.canSave());
    fromRest.setDelimitedResult("/d/new.csv", "|", 1, "named", {AclField("n", "Numeric", 1, 3)});
    EXPECT_TRUE(fromRest.canSave());
    // CSV and Parquet share the file and its fields.
    fromRest.setKind(Kind::parquet);
    EXPECT_EQ(fromRest.input().path, "/d/new.csv");
    EXPECT_EQ(fromRest.tableNameLine(), "");
}

TEST(ImportDataEditorModel, SaveHandsOverOnlyTheCurrentKind) {
    ImportDataEditorModel model(inputs("CSV|/d/a.csv|;|ignoreRows=2"));
    model.setDelimitedResult("/d/a.csv", ";", 2, "sales", {AclField("a", "Character", 1, 50)});
    TaskEditResult result = model.saveResult();
    EXPECT_EQ(result.configuration, "CSV|/d/a.csv|;|ignoreRows=2");
    EXPECT_EQ(result.import.csvOutputTableName, "sales");
    EXPECT_FALSE(result.import.excelImportJson);
    EXPECT_EQ(result.fields.size(), 1);

    model.setKind(Kind::json);
    model.setWizardResult(Kind::json, "{\"j\":1}", "j_rows", {AclField("j", "Numeric", 1, 5)});
    result = model.saveResult();
    EXPECT_EQ(result.configuration, "JSON");
    EXPECT_EQ(result.import.jsonImportJson, "{\"j\":1}");
    EXPECT_EQ(result.import.jsonOutputTableName, "j_rows");
    EXPECT_FALSE(result.import.csvOutputTableName);
    EXPECT_EQ(result.fields.size(), 1);

    model.setTitle("   ");
    EXPECT_FALSE(model.canSave());
}

TEST(ImportDataEditorModel, OfferedKindsByMode) {
    EXPECT_EQ(offeredImportSourceKinds(AppMode::ACL_Raruzaziz),
              (QList<Kind>{Kind::excel, Kind::csv, Kind::printReport}));
    EXPECT_EQ(offeredImportSourceKinds(AppMode::Quindle).size(), 7);
}

} // namespace
