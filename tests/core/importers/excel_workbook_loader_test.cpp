#include "../project/project_fixture.h"
#include "../xlsx/hand_zipped_workbook.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "importers/excel/excel_ooxml_preview_loader.h"
#include "importers/excel/excel_workbook_loader.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QFile>

using namespace kto;
using kto::testing::HandZippedWorkbook;
using kto::testing::ProjectFixture;

namespace {

// One row of the cell kinds whose texts differ between readers: a formula with its cached number, a date,
// a time, a rich-text run with a phonetic reading, the two cells of a shared formula, a boolean and a
// shared string written with CR LF.
HandZippedWorkbook cellKinds(const QString &styles) {
    HandZippedWorkbook book;
    book.sheets = {{"Data", "<row r=\"1\">"
                            "<c r=\"A1\"><f>1+1</f><v>2</v></c>"
                            "<c r=\"B1\" s=\"1\"><v>45322</v></c>"
                            "<c r=\"C1\" s=\"3\"><v>0.2951041666666667</v></c>"
                            "<c r=\"D1\" t=\"inlineStr\"><is><r><t>Kan</t></r><r><t>ji</t></r>"
                            "<rPh sb=\"0\" eb=\"1\"><t>KANA</t></rPh></is></c>"
                            "<c r=\"E1\"><f t=\"shared\" ref=\"E1:F1\" si=\"0\">A1*2</f><v>4</v></c>"
                            "<c r=\"F1\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
                            "<c r=\"G1\" t=\"b\"><v>1</v></c>"
                            "<c r=\"H1\" t=\"s\"><v>0</v></c>"
                            "</row>"}};
    book.sharedStrings = {"<t>two\r\nlines</t>"};
    book.styles = styles;
    return book;
}

class ExcelWorkbookLoaderTest : public ProjectFixture {
protected:
    QString write(const QByteArray &bytes, const QString &name = "book.xlsx") {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }
    QString fixture(const QString &name) { return kto::test::fixturesDir() + "/import/excel/" + name; }
    QStringList imported(const QString &file, int columns) {
        ExcelImportConfig config;
        config.filePath = file;
        config.sheetName = "Data";
        config.tableName = "T";
        QStringList names;
        for (int i = 0; i < columns; ++i)
            names.append(QStringLiteral("c%1").arg(i));
        config.columns = ImportColumnLists::withDefaults(names, QStringList(columns, "string"));
        importExcelConfigToDuckDb(manager, config);
        QStringList texts;
        const ResultRows rows = manager.query("SELECT * FROM T"); // the loop reads into its first row
        for (const QVariant &value : rows.first().values())
            texts.append(value.toString());
        return texts;
    }
};

} // namespace

TEST_F(ExcelWorkbookLoaderTest, PreviewLoadAndImportShowTheSameTexts) {
    const QString file = write(cellKinds(kto::testing::dateStyles()).bytes());
    const QStringList expected{"2", "2024-01-31", "07:04:57", "Kanji", "4", "6", "true", "two\nlines"};
    const ExcelWorkbookData loaded = loadExcelWorkbook(file);
    ASSERT_FALSE(loaded.hasError()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.rowsBySheet.value("Data"), (TextGrid{expected}));
    EXPECT_EQ(loadExcelSheetPreview(file, "Data"), (TextGrid{expected}));
    EXPECT_EQ(imported(file, 8), expected);
}

TEST_F(ExcelWorkbookLoaderTest, AWorkbookTheStreamingReaderRefusesLoadsThroughTheFallback) {
    // A styles part that is not well formed: the streaming reader needs it for dates, the fallback reads none.
    const QString file = write(cellKinds("<styleSheet><cellXfs></numFmts></styleSheet>").bytes());
    ASSERT_TRUE(loadExcelSheetIndex(file).hasError());
    const QStringList fallbackTexts{"2", "45322", "0.2951041666666667", "KanjiKANA", "4", "6", "TRUE", "two\nlines"};
    const ExcelWorkbookData loaded = loadExcelWorkbook(file);
    ASSERT_FALSE(loaded.hasError()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.sheetNames, QStringList{"Data"});
    EXPECT_EQ(loaded.rowsBySheet.value("Data"), (TextGrid{fallbackTexts}));
    // The wizard opens it with its first rows; the import loads the same texts.
    const ExcelWorkbookData opened = loadExcelWorkbookForWizard(file);
    EXPECT_EQ(opened.rowsBySheet.value("Data"), (TextGrid{fallbackTexts}));
    EXPECT_EQ(imported(file, 8), fallbackTexts);
}

TEST_F(ExcelWorkbookLoaderTest, ASheetTheStreamingReaderRefusesPreviewsAsTheImportLoadsIt) {
    // A worksheet part in Latin-1, as some generators write it: the workbook part is read, so the wizard opens the
    // sheet index and then previews the sheet alone.
    HandZippedWorkbook book;
    book.sheets = {{"Data", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c>"
                            "<c r=\"B1\" t=\"inlineStr\"><is><t>Qty</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Zo\u00eb</t></is></c>"
                            "<c r=\"B2\"><v>3</v></c></row>"}};
    QList<ZipEntry> entries = readZipPackage(book.bytes());
    for (ZipEntry &entry : entries)
        if (entry.name == "xl/worksheets/sheet1.xml")
            entry.data = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + QString::fromUtf8(entry.data).toLatin1();
    const QString file = write(writeZipPackage(entries));
    ASSERT_FALSE(loadExcelWorkbookForWizard(file).hasError());
    const TextGrid expected{{"Name", "Qty"}, {"Zo\u00eb", "3"}};
    EXPECT_EQ(loadExcelSheetPreview(file, "Data"), expected);
    EXPECT_EQ(loadExcelSheetPreview(file, "Other"), TextGrid());
    EXPECT_EQ(imported(file, 2), expected.front());
    EXPECT_EQ(scalar("SELECT c0 FROM T WHERE c1 = '3'").toString(), "Zo\u00eb");
}

TEST_F(ExcelWorkbookLoaderTest, ReadsThatFailSayWhy) {
    HandZippedWorkbook broken = cellKinds("<styleSheet><cellXfs></numFmts></styleSheet>");
    broken.sheets.front().sheetData =
        "<row r=\"1\"><c r=\"$A$1\"><v>1</v></c></row>"; // no reference the fallback reads
    HandZippedWorkbook noSheets;
    HandZippedWorkbook huge; // refused for its size, which no other reader is asked to read
    huge.sheets = {
        {"Data", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QString(40000, 'x') + "</t></is></c></row>"}};
    const struct {
        const char *what;
        QString path;
        const char *error;
    } cases[] = {
        {"a legacy workbook, any case", write("not read", "old.XLS"),
         "Excel 97\u20132003 (.xls) files are not supported for preview. Please save the file as .xlsx and try again."},
        {"a missing file", dir.filePath("gone.xlsx"), "File not found."},
        {"a workbook without sheets", write(noSheets.bytes(), "empty.xlsx"), "No sheets found in this workbook."},
        {"a cell larger than a cell can hold", write(huge.bytes(), "huge.xlsx"),
         "Could not read Excel file: Cell A1 of sheet \"Data\" holds more than 32,767 characters"},
        // What is no zip package at all is told by its first bytes, without reading the whole file.
        {"no zip at all", write("PK", "junk.xlsx"),
         "Could not read Excel file: junk.xlsx is not an .xlsx workbook: "
         "it holds text."},
        {"a PDF named .xlsx", write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", "report.xlsx"),
         "Could not read Excel file: report.xlsx is not an .xlsx workbook: it holds a PDF document."},
        {"an older workbook named .xlsx",
         write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(600, '\0'), "old.xlsx"),
         "Could not read Excel file: old.xlsx is not an .xlsx workbook: it holds an older Office document (such as "
         "an Excel 97-2003 .xls workbook)."},
        // Written by xlsx-populate (toFileAsync with a password), as a spreadsheet program saves a workbook with a
        // password to open it: an encrypted package in a compound file, which begins as an older document does.
        {"a workbook with a password to open it", fixture("xlsx_populate_password.xlsx"),
         "Could not read Excel file: xlsx_populate_password.xlsx is not an .xlsx workbook: it holds a workbook "
         "protected by a password to open it, whose contents are encrypted (remove the password in the spreadsheet "
         "program and save it again)."},
        {"an empty file", write({}, "nothing.xlsx"),
         "Could not read Excel file: nothing.xlsx is not an .xlsx workbook: it holds no bytes at all (the file is "
         "empty)."},
        {"unknown bytes", write(QByteArray("\x01\x02\x03\x00\xFF\xFE", 6), "odd.xlsx"),
         "Could not read Excel file: odd.xlsx is not an .xlsx workbook: it holds data that begins with the bytes 01 "
         "02 03 00 FF FE."},
    };
    for (const auto &c : cases) {
        const ExcelWorkbookData data = loadExcelWorkbook(c.path);
        EXPECT_TRUE(data.error.startsWith(QString::fromUtf8(c.error))) << c.what << ": " << data.error.toStdString();
        EXPECT_TRUE(data.sheetNames.isEmpty()) << c.what;
    }
    EXPECT_FALSE(loadExcelWorkbook(dir.filePath("huge.xlsx")).error.contains("OOXML"));
    // One sheet the fallback cannot read either: the workbook loads, that sheet is empty.
    const ExcelWorkbookData partly = loadExcelWorkbook(write(broken.bytes(), "partly.xlsx"));
    EXPECT_FALSE(partly.hasError());
    EXPECT_TRUE(partly.rowsBySheet.value("Data").isEmpty());
}
