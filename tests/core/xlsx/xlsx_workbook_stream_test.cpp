/*
 * Builds small xlsx packages in memory, reads them through the streaming reader, and compares cell
 * texts, row numbers and failure messages with what is expected. Sheet fragments go into a
 * HandZippedWorkbook, its zipped bytes into XlsxWorkbookStream, and results come back through
 * previewGrid or a readRows handler. The display functions and the XML scanner are tested directly
 * as well, and the display functions then supply the expected text for numbers and dates the
 * stream reads from raw bytes. Chunked reading is judged against a baseline read with no workers,
 * which must match in rows, in failure message, or in both.
 */
#include "hand_zipped_workbook.h"
#include "interpreter/script_failure.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "xlsx/xml_byte_scanner.h"

#include <QBuffer>

#include <QDate>
#include <cmath>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::HandZippedWorkbook;

namespace {

// Opens a new stream on each call, so shared strings or a position left by an earlier preview
// cannot affect the next one. A test that changes the book between two calls therefore sees the
// change.
QList<QStringList> preview(const HandZippedWorkbook &book, const QString &sheet, int rows = 50) {
    return XlsxWorkbookStream::openBytes(book.bytes())->previewGrid(sheet, rows);
}

// One sheet "Data" of `rows`, with the three shared strings mixedRows names.
HandZippedWorkbook oneSheet(const QString &rows) {
    HandZippedWorkbook book;
    book.sheets = {{"Data", rows}};
    // mixedRows names strings 0 to 2 through `i % 3`, so a book that carries its rows needs at
    // least three items here. Tests with other needs overwrite the list after this call.
    book.sharedStrings = {"<t>zero</t>", "<t>one</t>", "<t>two</t>"};
    return book;
}

} // namespace

// Round trip through the project's own writer: passing nullopt starts a new package, and passing
// the bytes of the first adds a second sheet to it. Both sheets are then read from the second
// result, which also shows that adding a sheet keeps the earlier one.
TEST(XlsxWorkbookStream, ReadsWhatOurWriterWritesAcrossSheets) {
    XlsxSheetData first;
    first.header = {"Name", "Born", "Score"};
    first.rows = {{"Ann", QDate(1990, 5, 17), 3.5}, {"Bo", QDate(2001, 1, 2), 42}};
    XlsxSheetData second;
    second.header = {"Only"};
    second.rows = {{true}};
    const QByteArray one = writeXlsxSheet(std::nullopt, "People", first).bytes;
    const QByteArray two = writeXlsxSheet(one, "Flags", second).bytes;
    const auto book = XlsxWorkbookStream::openBytes(two);
    EXPECT_EQ(book->sheetNames(), (QStringList{"People", "Flags"}));
    // The sheet was written as "People" and is asked for as "people", so the lookup has to ignore
    // case. The dates were given as QDate values and must come back as ISO dates, not as their
    // serial numbers.
    EXPECT_EQ(
        book->previewGrid("people"),
        (QList<QStringList>{{"Name", "Born", "Score"}, {"Ann", "1990-05-17", "3.5"}, {"Bo", "2001-01-02", "42"}}));
    EXPECT_EQ(book->previewGrid("Flags"), (QList<QStringList>{{"Only"}, {"true"}}));
}

TEST(XlsxWorkbookStream, CellKindsShowTheirDisplayText) {
    // Row 1 holds nine cells but the expected row has eight texts: I1 has a formula and no value,
    // and an empty cell at the end of a row adds no entry to the grid. The phonetic text in `rPh`
    // must stay out of B1, while its two runs are joined to "Kanji " with the trailing blank kept.
    HandZippedWorkbook book =
        oneSheet("<row r=\"1\">"
                 "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><is><r><t>Kan</t></r><r><t xml:space=\"preserve\">ji </t></r>"
                 "<rPh sb=\"0\" eb=\"1\"><t>KANA</t></rPh></is></c>"
                 "<c r=\"C1\" t=\"str\"><f>A1&amp;\"x\"</f><v>Tokyox</v></c>"
                 "<c r=\"D1\" t=\"b\"><v>1</v></c>"
                 "<c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                 "<c r=\"F1\"><v>0.30000000000000004</v></c>"
                 "<c r=\"G1\"><v>42.0</v></c>"
                 "<c r=\"H1\"><v>1E-7</v></c>"
                 "<c r=\"I1\"><f>1+1</f></c>" // a formula without a cached value
                 "</row>"
                 // A shared formula: the anchor holds the text, the others only refer to it; all keep cached values.
                 "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:A3\" si=\"0\">B2*2</f><v>4</v></c></row>"
                 "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>6.5</v></c><c t=\"b\"><v>0</v></c></row>");
    // The same rule for a shared string: the runs "Tok" and "yo" are joined, and the phonetic run
    // with its own `<t>` is left out. A reader that collected every `<t>` in the item would show
    // "TokyoTOUKYOU".
    book.sharedStrings = {
        "<r><t>Tok</t></r><r><t>yo</t></r><rPh sb=\"0\" eb=\"2\"><t>TOUKYOU</t></rPh><phoneticPr fontId=\"1\"/>"};
    EXPECT_EQ(preview(book, "Data"),
              (QList<QStringList>{
                  {"Tokyo", "Kanji ", "Tokyox", "true", "#DIV/0!", "0.3", "42", "1e-7"}, {"4"}, {"6.5", "false"}}));
}

TEST(XlsxWorkbookStream, DateFormatsFollowTheWorkbooksDateSystem) {
    // Style 3 is an elapsed time, whose hours go on past a day. A date format over a serial with a time of day
    // keeps the time: it is the cell's data, and an import would lose it without a word.
    const QString rows = "<row r=\"1\"><c s=\"1\"><v>45000.75</v></c><c s=\"2\"><v>45000.75</v></c>"
                         "<c s=\"3\"><v>0.2951041666666667</v></c><c><v>45000</v></c><c s=\"3\"><v>1.25</v></c></row>";
    // Serial 45000 is 2023-03-15, and .75 of a day is 18:00. For the elapsed format,
    // 0.2951041666666667 times 86,400 is 25,497 seconds, or 07:04:57, and 1.25 days is 30 hours.
    // The cell without a style has no date format and stays 45000.
    HandZippedWorkbook book = oneSheet(rows);
    book.styles = kto::testing::dateStyles();
    EXPECT_EQ(preview(book, "Data"),
              (QList<QStringList>{{"2023-03-15 18:00:00", "2023-03-15 18:00:00", "07:04:57", "45000", "30:00:00"}}));
    // The 1904 system counts from a day 1,462 days later, so the same serial moves from 2023-03-15
    // to 2027-03-16. The elapsed times and the plain number must not move, as they name no
    // calendar day.
    book.date1904 = true;
    EXPECT_EQ(preview(book, "Data"),
              (QList<QStringList>{{"2027-03-16 18:00:00", "2027-03-16 18:00:00", "07:04:57", "45000", "30:00:00"}}));
}

// An ISO date cell goes through the same display choices as a serial. Without a style, a midnight
// time is dropped and another time is kept; under the date-time format midnight is written out;
// under the elapsed format only the time since day 0 remains, so 1899-12-31T13:45:30.6 rounds to
// 13:45:31. Text with a zone offset, a time alone or a day that does not exist, such as
// 2024-02-30, passes through unchanged.
TEST(XlsxWorkbookStream, IsoDateCellsShowAsTheirFormatShowsASerial) {
    // Styles 1 to 3: a date, a date-time and an elapsed time format.
    const struct {
        const char *cell;
        const char *shown;
    } cases[] = {
        {"<c t=\"d\"><v>2024-02-29</v></c>", "2024-02-29"},
        {"<c t=\"d\"><v>2024-02-29T00:00:00.000Z</v></c>", "2024-02-29"},
        {"<c t=\"d\"><v>2024-01-31T13:45:30</v></c>", "2024-01-31 13:45:30"},
        {"<c t=\"d\" s=\"1\"><v>2024-01-31T13:45:30.000Z</v></c>", "2024-01-31 13:45:30"}, // the time is data
        {"<c t=\"d\" s=\"1\"><v>2024-01-31T00:00:00.000Z</v></c>", "2024-01-31"},
        {"<c t=\"d\" s=\"2\"><v>2000-06-15T00:00:00Z</v></c>", "2000-06-15 00:00:00"},
        {"<c t=\"d\" s=\"2\"><v>2023-12-31T23:59:59.5</v></c>", "2023-12-31 23:59:59.500"},
        {"<c t=\"d\" s=\"3\"><v>1899-12-31T13:45:30.6Z</v></c>", "13:45:31"},
        {"<c t=\"d\" s=\"1\"><v>1900-01-01</v></c>", "1900-01-01"},
        // Forms the rule has no serial for stay as written.
        {"<c t=\"d\"><v>2024-01-31T13:45:30+02:00</v></c>", "2024-01-31T13:45:30+02:00"},
        {"<c t=\"d\"><v>13:45:30</v></c>", "13:45:30"},
        {"<c t=\"d\"><v>2024-02-30</v></c>", "2024-02-30"},
    };
    // One workbook for each case keeps a wrong result from shifting its neighbours, and the cell's
    // markup is printed on failure to tell the cases apart.
    for (const auto &c : cases) {
        HandZippedWorkbook book = oneSheet(QStringLiteral("<row r=\"1\">") + c.cell + "</row>");
        book.styles = kto::testing::dateStyles();
        EXPECT_EQ(preview(book, "Data"), (QList<QStringList>{{c.shown}})) << c.cell;
    }
}

TEST(XlsxWorkbookStream, ChartSheetsAndOddTargetsAreHandled) {
    HandZippedWorkbook book;
    // The last two fields are the target as the relationships state it and the name of the part in
    // the package. They differ on purpose: an absolute path, a path that climbs out with "..", and
    // one with a backslash whose part is stored in other letter case must each still find their
    // part.
    book.sheets = {
        {"First", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", false, "/xl/worksheets/a.xml", "xl/worksheets/a.xml"},
        {"Chart", "", true, "chartsheets/sheet1.xml"},
        {"Second", "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>", false, "../xl/worksheets/b.xml",
         "xl/worksheets/b.xml"},
        {"Third", "<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>", false, "worksheets\\c.xml", "XL/Worksheets/C.xml"}};
    const auto stream = XlsxWorkbookStream::openBytes(book.bytes());
    // The chart sheet is missing from the names but must not shift the sheets after it: "Second"
    // still has to open its own part and not the one a position in the list would give.
    EXPECT_EQ(stream->sheetNames(), (QStringList{"First", "Second", "Third"}));
    EXPECT_EQ(stream->previewGrid("First"), (QList<QStringList>{{"1"}}));
    EXPECT_EQ(stream->previewGrid("Second"), (QList<QStringList>{{"2"}}));
    EXPECT_EQ(stream->previewGrid("Third"), (QList<QStringList>{{"3"}}));
    // Asking for the chart sheet by name gives an empty grid and no exception.
    EXPECT_TRUE(stream->previewGrid("Chart").isEmpty());
}

TEST(XlsxWorkbookStream, GapsAndMissingReferencesContinueTheNumbering) {
    // A cell without a reference takes the column after the one before it, so the 3 lands in C3,
    // and a row without a number takes the next one, here 4. Row 2 is absent and row 4 holds just
    // an empty text, and both come out as empty lists so that the 5 stays at index 4.
    const HandZippedWorkbook book = oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                             "<row r=\"3\"><c r=\"B3\"><v>2</v></c><c><v>3</v></c></row>"
                                             "<row><c r=\"C4\" t=\"inlineStr\"><is><t></t></is></c></row>"
                                             "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>");
    EXPECT_EQ(preview(book, "Data"), (QList<QStringList>{{"1"}, {}, {"", "2", "3"}, {}, {"5"}}));
}

TEST(XlsxWorkbookStream, ALoneFarCellCostsNoGrid) {
    const HandZippedWorkbook book =
        oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                 "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>end</t></is></c></row>");
    const auto stream = XlsxWorkbookStream::openBytes(book.bytes());
    // readRows hands on zero-based positions, so XFD1048576 arrives as row 1048575 and column
    // 16383. Just two cells are reported; the million rows between them must not reach the
    // handler.
    QList<QPair<qint64, int>> seen;
    stream->readRows("Data", [&](qint64 row, const QList<XlsxRowCell> &cells) {
        for (const XlsxRowCell &cell : cells)
            seen.append({row, cell.column});
        return true;
    });
    EXPECT_EQ(seen, (QList<QPair<qint64, int>>{{0, 0}, {1048575, 16383}}));
    // The preview is bounded by its row count and adds no padding for the far row: the grid ends
    // at the last filled row inside the bound, which is row 1.
    EXPECT_EQ(stream->previewGrid("Data"), (QList<QStringList>{{"1"}}));
}

TEST(XlsxWorkbookStream, PreviewReadsSharedStringsOnlyAsFarAsItsRowsNeed) {
    HandZippedWorkbook book = oneSheet("<row r=\"1\"><c t=\"s\"><v>1</v></c></row>"
                                       "<row r=\"2\"><c t=\"s\"><v>0</v></c></row>"
                                       "<row r=\"3\"><c t=\"s\"><v>2</v></c></row>");
    // The third item is damaged: only a reader that goes past the second one trips over it.
    book.sharedStrings = {"<t>a</t>", "<t>b</t>", "<broken"};
    // Row 1 names item 1, so the reader has to pass item 0 to get there, and row 2 then uses item
    // 0 again. Two rows thus need exactly the two sound items, while a third row reaches the
    // damaged one and the whole preview fails.
    EXPECT_EQ(preview(book, "Data", 2), (QList<QStringList>{{"b"}, {"a"}}));
    EXPECT_THROW(preview(book, "Data", 3), ScriptFailure);
}

TEST(XlsxWorkbookStream, RefusesWhatIsNoWorkbook) {
    EXPECT_THROW(XlsxWorkbookStream::openBytes("not a zip"), ScriptFailure);
    // This one is a valid zip package, so the refusal has to come from its lack of workbook parts
    // and not from the zip layer.
    EXPECT_THROW(XlsxWorkbookStream::openBytes(writeZipPackage({{"a.txt", "x"}})), ScriptFailure);
}

// Fixes the display rules by literal values. Other tests here use these functions to compute what
// they expect, so an error in the functions would go unseen there, and this test is what anchors
// them.
TEST(XlsxDisplayRules, NumbersFormatsAndSerials) {
    const struct {
        double value;
        const char *shown;
    } numbers[] = {{42.0, "42"},       {2.5, "2.5"},        {0.1 + 0.2, "0.3"},
                   {1e-7, "1e-7"},     {-0.0, "0"},         {2.9999999999999996, "3"},
                   {1234.5, "1234.5"}, {0.00001, "0.00001"}};
    // The rounding drops the noise in the last digits of a double: 0.1 + 0.2 shows as 0.3 and
    // 2.9999999999999996 as 3. Negative zero loses its sign, and the exponent form has no padding
    // zero, so 1e-7 and not 1e-07.
    for (const auto &c : numbers)
        EXPECT_EQ(xlsxNumberDisplayText(c.value), c.shown) << c.value;

    // The expected kinds are 0 for a plain number, 1 for a date, 2 for a time of day, 3 for both
    // and 4 for elapsed time. The letter m depends on its neighbours: a month in "mmm", minutes in
    // "mm:ss". Letters in quotes or in a colour name must not count, or "days", [Red] and
    // [Magenta] would turn number formats into dates.
    const struct {
        const char *code;
        int kind;
    } formats[] = {{"General", 0},           {"0.00", 0},   {"yyyy-mm-dd", 1},       {"mmm", 1},
                   {"h:mm AM/PM", 2},        {"[h]:mm", 4}, {"dd/mm/yyyy hh:mm", 3}, {"\"days\" 0", 0},
                   {"#,##0;[Red]-#,##0", 0}, {"mm:ss", 2},  {"[mm]:ss", 4},          {"[Magenta]0.00", 0},
                   {"[Blue][h]:mm:ss", 4}};
    for (const auto &c : formats)
        EXPECT_EQ(xlsxNumberFormatKind(c.code), c.kind) << c.code;

    EXPECT_EQ(xlsxSerialDisplayText(1, 1, false), "1900-01-01");
    // The 1900 system counts a 29 February 1900 that never was, as serial 60. With it 1 March is
    // serial 61; counted on the real calendar it would be 60.
    EXPECT_EQ(xlsxSerialDisplayText(61, 1, false), "1900-03-01");
    EXPECT_EQ(xlsxSerialDisplayText(0, 1, true), "1904-01-01");
    EXPECT_EQ(xlsxSerialDisplayText(45000.5, 3, false), "2023-03-15 12:00:00");
    // So close to midnight the time rounds up to a full day and must wrap to 00:00:00 instead of
    // showing 24:00:00.
    EXPECT_EQ(xlsxSerialDisplayText(0.9999999999, 2, false), "00:00:00");
    EXPECT_EQ(xlsxSerialDisplayText(45000.5000057870370, 2, false), "12:00:00"); // a time shows whole seconds
    // The part after 45000.5 is 0.00000578703 of a day, and times 86,400 that is half a second.
    // The date-time kind shows it as milliseconds, where the time kind above drops it.
    EXPECT_EQ(xlsxSerialDisplayText(45000.50000578703, 3, false), "2023-03-15 12:00:00.500");
    // No date exists before the first day of the system, so the function returns nothing, and the
    // caller decides what to show.
    EXPECT_EQ(xlsxSerialDisplayText(-1, 1, false), std::nullopt);
    EXPECT_EQ(xlsxSerialDisplayText(1.25, 4, false), "30:00:00");
    EXPECT_EQ(xlsxSerialDisplayText(0.2951041666666667, 4, true), "07:04:57");
    EXPECT_EQ(xlsxSerialDisplayText(500.5, 4, false), "12012:00:00");
    // A date-time cell's text, read straight from its serial, is what the display rule writes for its number.
    for (const char *serial :
         {"45000.5", "45000.50000578703", "45000.999999999", "45000.0000057", "60.5", "61.25", "59.75", "0.5",
          "2958465.9999999999", "43831.520833333336", "1.5E4", "45000.", "45000.123456789012345678901234567"})
        for (const bool date1904 : {false, true}) {
            // appendXlsxNumberText works on the digits as written, while the expected text goes
            // through a double. The list aims at places where the two could part: carries into the
            // next second or day, days around serial 60, the last day of the calendar, an
            // exponent, a bare trailing point and more digits than a double holds.
            QByteArray out;
            appendXlsxNumberText(out, serial, 3, date1904);
            const std::optional<QString> shown = xlsxSerialDisplayText(QByteArray(serial).toDouble(), 3, date1904);
            // Where the serial has no date, both ways must fall back to the text of the plain
            // number, hence value_or.
            EXPECT_EQ(QString::fromUtf8(out), shown.value_or(xlsxNumberDisplayText(QByteArray(serial).toDouble())))
                << serial << date1904;
        }
    // Letters are read as base 26 with A as 1, then made zero-based: X, F and D give 24 * 676 + 6
    // * 26 + 4 = 16,384, so 16383. Input with anything but letters gives -1, so a whole reference
    // such as "A1" is not accepted.
    EXPECT_EQ(xlsxColumnIndexFromLetters(u"XFD"), 16383);
    EXPECT_EQ(xlsxColumnIndexFromLetters(u"AA"), 26);
    EXPECT_EQ(xlsxColumnIndexFromLetters(u"A1"), -1);
}

namespace {

// Every token of a document as text: "<name k=v>" for a start tag with the asked attributes, "</name>", "'text'".
QStringList scan(const QByteArray &document, const QList<QByteArray> &attributes = {}) {
    // The scanner pulls from the device as it goes, so the buffer must be open for reading and
    // outlive it. The loop ends in one of two ways: the end of the document, or a ScriptFailure
    // that passes through to the caller.
    QBuffer device;
    device.setData(document);
    device.open(QIODevice::ReadOnly);
    XmlByteScanner xml(device, "part.xml");
    QStringList tokens;
    for (;;) {
        switch (xml.next()) {
        case XmlByteScanner::Token::startElement: {
            QString token = "<" + QString::fromUtf8(xml.name());
            // Attributes are printed in the order asked for, not in document order, and a null
            // value means the tag lacks the attribute. Attributes nobody asked for leave no trace
            // in the token.
            for (const QByteArray &a : attributes)
                if (!xml.attribute(a).isNull())
                    token += " " + QString::fromUtf8(a) + "=" + QString::fromUtf8(xml.attribute(a));
            tokens.append(token + ">");
            break;
        }
        case XmlByteScanner::Token::endElement: tokens.append("</" + QString::fromUtf8(xml.name()) + ">"); break;
        case XmlByteScanner::Token::text: tokens.append("'" + QString::fromUtf8(xml.text()) + "'"); break;
        case XmlByteScanner::Token::endOfDocument: return tokens;
        }
    }
}

} // namespace

TEST(XmlByteScannerTest, ReadsWhatWellFormedPartsHold) {
    // References are resolved in text and in attribute values but not inside CDATA, where "&amp;"
    // stays five characters. CDATA also comes as its own text token instead of joining the text
    // before it, and the declaration and the comment give no token at all.
    EXPECT_EQ(scan("<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?><!-- c --><a x='1&amp;2' "
                   "y=\"&#x41;&#233;\">t&lt;<![CDATA[<raw>&amp;]]></a>",
                   {"x", "y"}),
              (QStringList{"<a x=1&2 y=A\u00e9>", "'t<'", "'<raw>&amp;'", "</a>"}));
    // A ">" inside a value, an empty element, prefixes and namespace declarations that are no attributes.
    EXPECT_EQ(scan("<x:c xmlns:x=\"urn:m\" xmlns:r=\"urn:r\" x:t=\"a>b\"><v r = '1' /></x:c>", {"t", "r"}),
              (QStringList{"<c t=a>b>", "<v r=1>", "</v>", "</c>"}));
    // A text longer than one read and a tag that straddles two reads.
    const QByteArray longText(300 * 1024, 'z');
    // The 300 KB text must arrive as a single token, although it takes several reads to collect
    // it.
    EXPECT_EQ(scan("<a>" + longText + "<b k=\"" + QByteArray(70 * 1024, 'k') + "\"/></a>"),
              (QStringList{"<a>", "'" + QString::fromLatin1(longText) + "'", "<b>", "</b>", "</a>"}));
    // The bytes FF FE mark little-endian UTF-16, and the units below are appended in the order the
    // host keeps them, so the two agree on a little-endian host. size() counts units of two bytes,
    // hence the factor 2.
    QByteArray utf16("\xFF\xFE");
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    EXPECT_EQ(scan(utf16), (QStringList{"<a>", "'\u00e9'", "</a>"}));
    // The open elements get no end tokens and nothing is thrown. Reading a worksheet part that is
    // cut short relies on this to keep the rows before the cut.
    EXPECT_EQ(scan("<a><b>cut sh"), (QStringList{"<a>", "<b>", "'cut sh'"})); // a part cut short just ends
}

TEST(XmlByteScannerTest, RefusesWhatIsNotWellFormed) {
    // In order: a wrong end tag, an entity XML does not define, a "<" inside a tag, a value
    // without quotes, an attribute without a value, a document type, a reference to character 0,
    // and an encoding the scanner does not read. The last and the document type could stand in
    // well-formed XML but are refused too.
    for (const char *document : {"<a></b>", "<a>&nbsp;</a>", "<a <b>", "<a x=1/>", "<a x='1' y/>", "<!DOCTYPE a><a/>",
                                 "<a>&#0;</a>", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>"})
        EXPECT_THROW(scan(document), ScriptFailure) << document;
}

TEST(XlsxWorkbookStream, NumbersKeptAsWrittenAgreeWithTheDisplayRule) {
    // The spellings matter as much as the values: "1.50" has a spare zero, "007.5" leading ones
    // and "-0" a sign that must go. The expected text is made from the double, which keeps none of
    // this, so copying the written bytes without looking at them would fail.
    const QStringList written = {
        "12345.67", "-0.25", "0.000001", "0.0000001", "123456789.25", "99999999999.5",    "1.50",
        "007.5",    "1e3",   "0.1",      "100",       "-0",           "1234567890123456", "2.9999999999999996"};
    QString row = "<row r=\"1\">";
    for (const QString &v : written)
        row += "<c><v>" + v + "</v></c>";
    const QList<QStringList> grid = preview(oneSheet(row + "</row>"), "Data");
    ASSERT_EQ(grid.size(), 1);
    // QList::value gives an empty string past the end of the list, so a row that comes out short
    // fails the comparison instead of stopping the test program.
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(grid[0].value(i), xlsxNumberDisplayText(written[i].toDouble())) << written[i].toStdString();
}

TEST(XlsxWorkbookStream, NumbersOfEveryMagnitudeAndLengthReadFromTheirBytesAsTheDisplayRuleShowsThem) {
    // Mantissas from a fixed sequence at each power from below 1e-6 to where every number shows as whole, each
    // written with 17, 16 and 15 digits and in its shortest form, as writers do; and the carries and bounds.
    QStringList written = {"9.9999999999999995e-07", "1e-06", "1.0000000000000002e-06", "0.99999999999999994",
                           "9.9999999999999982",     "-0.5",  "999999999999.95",        "0.000123456789012345"};
    // A fixed seed gives the same numbers on each run, so a failure can be repeated. The
    // multiplication below is meant to wrap, which is defined for an unsigned 64-bit type.
    quint64 state = 12345;
    for (int power = -7; power <= 12; ++power) {
        for (int i = 0; i < 12; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Dropping the low 11 bits leaves 53, which a double holds exactly. Divided by 2^53
            // they give a fraction from 0 up to but not including 1, and times 9 plus 1 makes a
            // mantissa from 1 to 10, so the power below sets the magnitude.
            const double mantissa = 1.0 + double(state >> 11) / double(1ULL << 53) * 9.0;
            const double x = (i % 2 ? -mantissa : mantissa) * std::pow(10.0, power);
            for (const int digits : {17, 16, 15})
                written.append(QString::number(x, 'g', digits));
            written.append(QString::number(x, 'g', QLocale::FloatingPointShortest));
        }
    }
    QString rows;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Packs 100 cells into a row: cell 0 opens row 1 with nothing to close, and cell 100
        // closes that row and opens row 2. The last row is closed where the sheet is put together.
        if (i % 100 == 0)
            rows += QStringLiteral("%1<row r=\"%2\">").arg(i ? "</row>" : "").arg(i / 100 + 1);
        rows += "<c><v>" + written[i] + "</v></c>";
    }
    const QList<QStringList> grid = preview(oneSheet(rows + "</row>"), "Data", 1000);
    // Rounds up to whole rows. The list holds 8 fixed numbers and 20 powers * 12 mantissas * 4
    // spellings = 960 more, so 968 cells make 10 rows, the last with 68.
    ASSERT_EQ(grid.size(), (written.size() + 99) / 100);
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(grid[i / 100].value(i % 100), xlsxNumberDisplayText(written[i].toDouble()))
            << written[i].toStdString();
}

// Each text goes through three paths that decode it: as an inline string and as a shared string in
// the stream, and both again in XlsxWorkbookReader. All of them must agree on the order of the
// steps: line ends first, then character references, then the _xHHHH_ escapes.
TEST(XlsxWorkbookStream, CellTextsReadLineBreaksAndEscapesAsTheFormatDefines) {
    const struct {
        const char *written; // the text as it stands in the part
        QString read;
    } cases[] = {
        {"a\r\nb\rc", "a\nb\nc"},     // XML end-of-line handling
        {"a&#13;&#10;b", "a\r\nb"},   // a character reference stays what it names
        {"_x005F_x0000_", "_x0000_"}, // the escaped underscore ends the escape
        {"_x005F_", "_"},             // an escaped underscore alone
        {"a_x005F_b", "a_b"},
        {"_x0041__x000D_", "A\r"},
        {"_xD83D__xDE00_!", QString::fromUtf8("\xF0\x9F\x98\x80!")}, // a surrogate pair
        {"_xD83D_ _x12_ _xZZZZ_", "_xD83D_ _x12_ _xZZZZ_"},          // not escapes
    };
    QString rows;
    HandZippedWorkbook book;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Row i + 1 shows text i twice, first inline and then through shared string i, which is
        // appended in the same pass so that the two numbers match.
        rows += QStringLiteral("<row r=\"%1\"><c t=\"inlineStr\"><is><t>%2</t></is></c><c t=\"s\"><v>%3</v></c></row>")
                    .arg(i + 1)
                    .arg(QString::fromUtf8(cases[i].written))
                    .arg(i);
        book.sharedStrings.append(QStringLiteral("<t>") + QString::fromUtf8(cases[i].written) + QStringLiteral("</t>"));
    }
    book.sheets = {{"Data", rows}};
    const QList<QStringList> streamed = preview(book, "Data");
    const QList<QVariantList> read = XlsxWorkbookReader(book.bytes()).rows("Data");
    ASSERT_EQ(streamed.size(), int(std::size(cases)));
    ASSERT_EQ(read.size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(streamed[i], (QStringList{cases[i].read, cases[i].read})) << cases[i].written;
        EXPECT_EQ(read[i], (QVariantList{cases[i].read, cases[i].read})) << cases[i].written;
    }
}

namespace {

// A package whose one worksheet and shared strings are given as raw part bodies, so a test can make
// parts that inflate far beyond their compressed size.
QByteArray packageOf(const QByteArray &sheetData, const QByteArray &sharedStrings = {}) {
    // The empty sheet is there to get a package whose other parts are complete; the worksheet's
    // bytes are swapped below, past any handling the builder gives to row text.
    HandZippedWorkbook book;
    book.sheets = {{"Data", ""}};
    QList<ZipEntry> entries = readZipPackage(book.bytes());
    for (ZipEntry &entry : entries)
        if (entry.name == "xl/worksheets/sheet1.xml")
            entry.data = "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>";
    if (!sharedStrings.isEmpty())
        entries.append({"xl/sharedStrings.xml", "<sst>" + sharedStrings + "</sst>"});
    return writeZipPackage(entries);
}

// The long text sits in B2 behind a plain A2, so a message naming B2 shows that both column and
// row were tracked. The text is pasted in as it is, which lets a caller close and reopen `<t>`
// from inside it.
QByteArray inlineCell(const QByteArray &text) {
    return "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
}

// Returns the message of the failure, or an empty string when the sheet reads to its end. The
// handler accepts each row, so nothing but a failure ends the read early.
QString readFailure(const QByteArray &package) {
    try {
        const auto stream = XlsxWorkbookStream::openBytes(package);
        stream->readRows("Data", [](qint64, const QList<XlsxRowCell> &) { return true; });
    } catch (const ScriptFailure &failure) {
        return failure.message();
    }
    return {};
}

} // namespace

TEST(XlsxWorkbookStream, HostilePartsAreRefusedBeforeTheyExhaustMemory) {
    // This short item comes first in the case of a shared string that is too long. Strings are
    // numbered from 0, so the long one after it must be reported as number 1.
    const QByteArray item = "<si><t>x</t></si>";
    // The parts that inflate past the bound are made of long texts: the reader's bound counts bytes, and
    // tens of megabytes of tiny items cost the scan far more time to reach it.
    const QByteArray longItem = "<si><t>" + QByteArray(1000, 'x') + "</t></si>";
    const QByteArray longRow = "<row><c t=\"inlineStr\"><is><t>" + QByteArray(1000, 'y') + "</t></is></c></row>";
    // The limits apply to different sizes: 32,767 UTF-16 units in a cell or shared string, 4 MB
    // for one token, and a bound on a whole part. The run case has 40,000 runs of one character,
    // so the sum must be checked and not each run. The two large parts come to 68,000 * 1,016 =
    // 69,088,000 and 66,000 * 1,048 = 69,168,000 bytes.
    const struct {
        const char *what;
        QByteArray package;
        const char *message; // empty: the workbook reads
    } cases[] = {
        {"a cell at the limit", packageOf(inlineCell(QByteArray(32767, 'a'))), ""},
        {"a cell one past it", packageOf(inlineCell(QByteArray(32768, 'a'))),
         "Cell B2 of sheet \"Data\" holds more than 32,767 characters"},
        // 16,384 characters outside the basic plane are 32,768 units.
        {"a cell counted in UTF-16 units", packageOf(inlineCell(QByteArray("\xF0\x9F\x98\x80").repeated(16384))),
         "Cell B2 of sheet \"Data\""},
        {"a cell of rich-text runs", packageOf(inlineCell(QByteArray("a</t><t>").repeated(40000))), "Cell B2"},
        {"a cell value",
         packageOf("<row r=\"3\"><c r=\"C3\" t=\"str\"><v>" + QByteArray(40000, '7') + "</v></c></row>"),
         "Cell C3 of sheet"},
        {"one text of 8 MB", packageOf(inlineCell(QByteArray(8 * 1024 * 1024, 'a'))),
         "xl/worksheets/sheet1.xml is too large (a single tag or text runs past 4 MB"},
        {"a shared string too long", packageOf("", item + "<si><t>" + QByteArray(40000, 's') + "</t></si>"),
         "Shared string 1 of the workbook holds more than 32,767 characters"},
        {"shared strings of 68 MB in a small file", packageOf("", longItem.repeated(68'000)),
         "xl/sharedStrings.xml is too large (it inflates past"},
        {"a worksheet of 68 MB in a small file", packageOf(longRow.repeated(66'000)),
         "xl/worksheets/sheet1.xml is too large (it inflates past"},
    };
    for (const auto &c : cases) {
        // Confirms that the package itself is small, so a refusal must come from what its parts
        // inflate to and not from the size of the file.
        ASSERT_LT(c.package.size(), 4 * 1024 * 1024) << c.what;
        const QString failure = readFailure(c.package);
        if (*c.message == '\0')
            EXPECT_EQ(failure, "") << c.what;
        else
            EXPECT_TRUE(failure.contains(c.message)) << c.what << ": " << failure.toStdString();
    }
    // The document reader, which takes every part whole, holds to the same bound.
    try {
        // Index 7 is the case with 68 MB of shared strings. It is taken by position, so a case
        // inserted before it has to move this index too.
        readZipPackage(cases[7].package);
        ADD_FAILURE() << "the whole-package read took 68 MB of shared strings";
    } catch (const ScriptFailure &failure) {
        EXPECT_TRUE(failure.message().contains("inflates past")) << failure.message().toStdString();
    }
}

TEST(XlsxWorkbookStream, NumbersAndWholeSerialDaysReadFromTheirBytesFollowTheDisplayRules) {
    const QStringList numbers = {"79190.190000000002",
                                 "0.30000000000000004",
                                 "-1234.5599999999999",
                                 "2.0000000000001",
                                 "0.1234567890123456789",
                                 "123456789012345678",
                                 "1.5e20",
                                 "9.9999999999999995e-08",
                                 "0.0000015000000000000001",
                                 "1e400",
                                 " 2.5",
                                 "+3.25",
                                 "12.",
                                 "abc"};
    QString row = "<row r=\"1\">";
    for (const QString &v : numbers)
        row += "<c><v>" + v + "</v></c>";
    const QList<QStringList> grid = preview(oneSheet(row + "</row>"), "Data");
    ASSERT_EQ(grid.size(), 1);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        bool ok = false;
        // The expected text follows the conversion: what is no number, such as "abc", or overflows
        // a double, such as "1e400", stays as written. The blank before 2.5 is trimmed first,
        // since it does not stop the cell from being a number.
        const double value = numbers[i].trimmed().toDouble(&ok);
        EXPECT_EQ(grid[0].value(i), ok ? xlsxNumberDisplayText(value) : numbers[i]) << numbers[i].toStdString();
    }

    // Styles 1 and 2 are a date and a date-time format; the 1900 system's first two months and the calendar's
    // ends are where the rule treats days apart.
    const QList<int> serials = {0, 1, 59, 60, 61, 62, 366, 45000, 2958465, 2958466};
    QString days = "<row r=\"1\">";
    for (int serial : serials)
        days += QStringLiteral("<c s=\"1\"><v>%1</v></c><c s=\"2\"><v>%1</v></c>").arg(serial);
    HandZippedWorkbook book = oneSheet(days + "</row>");
    book.styles = kto::testing::dateStyles();
    for (bool date1904 : {false, true}) {
        book.date1904 = date1904;
        const QList<QStringList> shown = preview(book, "Data");
        ASSERT_EQ(shown.size(), 1);
        // Each serial fills two columns, 2 * i for the date format (kind 1) and 2 * i + 1 for the
        // date-time format (kind 3). A serial without a date is expected as its plain number.
        for (qsizetype i = 0; i < serials.size(); ++i)
            for (int kind : {1, 3}) {
                const QString expected =
                    xlsxSerialDisplayText(serials[i], kind, date1904).value_or(xlsxNumberDisplayText(serials[i]));
                EXPECT_EQ(shown[0].value(2 * i + (kind == 1 ? 0 : 1)).toStdString(), expected.toStdString())
                    << serials[i] << " kind " << kind << " 1904 " << date1904;
            }
    }
}

TEST(XlsxWorkbookStream, CellsReadAlikeInEveryFormTheyAreWritten) {
    // The cases pair common spellings with rare ones of the same content, so that a shortcut for
    // the common form cannot give another result than the full scan. In the reference case
    // "C&#49;" resolves to C1, which leaves B1 as an empty text between the two cells.
    const struct {
        const char *what;
        QString rows;
        QList<QStringList> grid;
    } cases[] = {
        {"entities and character references",
         "<row r=\"1\"><c t=\"str\"><v>a&amp;b&lt;&#233;</v></c><c r=\"C&#49;\" t=\"inlineStr\"><is><t>x&quot;y</t>"
         "</is></c></row>",
         {{"a&b<\u00e9", "", "x\"y"}}},
        {"CDATA sections",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t><![CDATA[<b>&amp;]]></t></is></c></row>",
         {{"<b>&amp;"}}},
        {"inline strings with preserved blanks and rich-text runs",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t xml:space=\"preserve\"> a </t></is></c>"
         "<c t=\"inlineStr\"><is><r><t>b</t></r><r><rPr><b/></rPr><t>c</t></r></is></c></row>",
         {{" a ", "bc"}}},
        {"missing references continue from the cell before",
         "<row r=\"1\"><c r=\"B1\"><v>1</v></c><c><v>2</v></c><c r=\"bogus\"><v>3</v></c></row>",
         {{"", "1", "2", "3"}}},
        {"empty values and self-closing cells keep their place",
         "<row r=\"1\"><c r=\"A1\"><v/></c><c/><c><v></v></c><c><v>4</v></c><c t=\"inlineStr\"><is/></c>"
         "<c><v>6</v></c></row>",
         {{"", "", "", "4", "", "6"}}},
        {"inline strings whose text a writer put in <v>, as some do",
         "<row r=\"1\"><c t=\"inlineStr\"><v>as v &amp; more</v></c><c t=\"inlineStr\"><v>a_x0041_</v></c>"
         "<c t=\"inlineStr\"><v>cached</v><is><t>inline</t></is></c><c t=\"inlineStr\"><!-- c --><v>x</v></c></row>",
         {{"as v & more", "aA", "inline", "x"}}},
        {"blanks between and inside elements",
         "<row r=\"1\">\n  <c r=\"A1\" >\n    <v>1</v>\n  </c>\n  <c r = 'B1' t='b'><v> 1 </v></c>\r\n"
         "  <c r=\"C1\"><v>2</v ></c>\n</row>",
         {{"1", "true", "2"}}},
        {"UTF-8 texts",
         "<row r=\"1\"><c t=\"inlineStr\"><is><t>\u00e9\u6771\U0001F600</t></is></c></row>",
         {{"\u00e9\u6771\U0001F600"}}},
        {"formulas before values and without them",
         "<row r=\"1\"><c><f>A2&amp;\"x\"</f><v>1</v></c><c><f t=\"shared\" si=\"0\"/><v>2</v></c>"
         "<c><f>1+1</f></c><c><v>4</v><f>1</f></c></row>",
         {{"1", "2", "", "4"}}},
        {"comments, prefixes and odd nesting",
         "<row r=\"1\"><c><!-- c --><v>1</v></c><x:c xmlns:x=\"urn:x\" x:t=\"str\"><x:v>two</x:v></x:c>"
         "<extLst><c r=\"Z1\"><v>9</v></c></extLst><c r=\"D1\"><v>4</v></c></row>",
         {{"1", "two", "", "4"}}},
        {"a self-closing row between rows",
         "<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"/><row r=\"3\"><c><v>3</v></c></row>",
         {{"1"}, {}, {"3"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(preview(oneSheet(c.rows), "Data"), c.grid) << c.what;

    // A part cut short in a cell ends with the last whole row.
    QList<ZipEntry> entries = readZipPackage(oneSheet("").bytes());
    for (ZipEntry &entry : entries)
        if (entry.name == "xl/worksheets/sheet1.xml")
            entry.data = "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2</v></c><c><v>3";
    EXPECT_EQ(XlsxWorkbookStream::openBytes(writeZipPackage(entries))->previewGrid("Data"),
              (QList<QStringList>{{"1"}}));
}

TEST(XlsxWorkbookStream, AVeryLongRowReadsAcrossTheScannersReads) {
    // About a megabyte in one row: cells straddle the scanner's reads, where the general path takes them.
    QString row = "<row r=\"1\">";
    QStringList expected;
    // 16,384 cells fill the row from A to XFD, the full width of a worksheet. Ending each text
    // with its index makes a lost, doubled or swapped cell visible in the comparison.
    for (int i = 0; i < 16384; ++i) {
        // The two-argument arg() fills %1 and %2 in a single pass, and the index then goes into
        // %3.
        row += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2%3</t></is></c>")
                   .arg(xlsxColumnLetters(i) + "1", QString(40, QLatin1Char('x')))
                   .arg(i);
        expected.append(QString(40, QLatin1Char('x')) + QString::number(i));
    }
    EXPECT_EQ(preview(oneSheet(row + "</row>"), "Data"), (QList<QStringList>{expected}));
}

TEST(XlsxWorkbookStream, SharedStringsReadAlikeInEveryFormTheyAreWritten) {
    HandZippedWorkbook book;
    // Covers runs, entities, an empty element, blanks outside `<t>` that must go while preserved
    // ones inside stay, phonetic text and an escape. The empty item still takes number 3; if it
    // were skipped, the later texts would move up by one.
    book.sharedStrings = {"<t>plain</t>",
                          "<r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r>",
                          "<t>a&amp;b</t>",
                          "<t/>",
                          "\n  <t xml:space=\"preserve\"> \u00e9 </t>\n",
                          "<t>x</t><rPh sb=\"0\" eb=\"1\"><t>X</t></rPh>",
                          "<t>_x0041_</t>"};
    QString row = "<row r=\"1\">";
    for (int i = 0; i < book.sharedStrings.size(); ++i)
        row += QStringLiteral("<c t=\"s\"><v>%1</v></c>").arg(i);
    book.sheets = {{"Data", row + "</row>"}};
    EXPECT_EQ(preview(book, "Data"), (QList<QStringList>{{"plain", "rich ", "a&b", "", " \u00e9 ", "x", "A"}}));
}

namespace {

// What a read of the sheet "Data" handed on: each row's number with its cells as "column:text", and how it failed.
struct ReadRows {
    QList<QPair<qint64, QStringList>> rows;
    QString failure;
    // Two reads are equal only if the same rows came with the same numbers and texts and the same
    // message ended them. This is how the tests check that a failure is reported after the rows
    // before it, whatever the chunking.
    bool operator==(const ReadRows &) const = default;
};

ReadRows readWith(XlsxWorkbookStream &stream, const XlsxRowReading &reading, qint64 stopAfter = -1) {
    // Declared outside the try block so that rows received before a failure are kept next to its
    // message. Exceptions other than ScriptFailure pass through.
    ReadRows read;
    try {
        stream.readRows(
            "Data",
            [&](qint64 row, const QList<XlsxRowCell> &cells) {
                QStringList texts;
                for (const XlsxRowCell &cell : cells)
                    texts.append(QString::number(cell.column) + ':' + cell.toString());
                read.rows.append({row, texts});
                // Returning false ends the read, and the row that reaches the count is still
                // recorded. The default of -1 never equals a size, so the whole sheet is read.
                return read.rows.size() != stopAfter;
            },
            -1, reading);
    } catch (const ScriptFailure &failure) {
        read.failure = failure.message();
    }
    return read;
}

// In chunks from a single row each up to the whole sheet, on one or several workers, and on the reading thread alone
// with nothing inflated ahead of it.
const XlsxRowReading kChunkings[] = {{1, 1}, {1, 3}, {40, 2}, {300, 3}, {1 << 20, 2}, {1 << 20, 0, false}};

std::string described(const XlsxRowReading &reading) {
    return std::to_string(reading.chunkBytes) + " bytes, " + std::to_string(reading.workers) + " workers" +
           (reading.inflateAhead ? "" : ", inflated as read");
}

// Rows of every form a sheet mixes: inline and shared strings, empty rows, missing cells and references, rows
// without a number after numbered ones, dates by style; with `falseRowEnds` from `count` / 2 on also row end tags
// inside a comment and a CDATA section, which are no row ends.
QString mixedRows(int count, bool falseRowEnds = false) {
    QString rows;
    // `i` counts the rows written and `number` is the row number they should get. They drift apart
    // by one at each gap row, where i % 8 is 5: row i = 5 gets number 6, and row i = 9 gets number
    // 10. For 30 rows the last number is 34, which the failure tests count on from.
    for (int i = 1, number = 1; i <= count; ++i, ++number) {
        QString n = QString::number(number);
        int form = i % 8;
        // The false row ends are held back to the second half, so that a read in chunks has
        // already split off real rows before it meets text that only looks like a row end.
        if ((form == 3 || form == 4) && (!falseRowEnds || 2 * i < count))
            form = 7; // an empty row instead
        switch (form) {
        case 0:
            // Column B is left out between A and C, so the reader has to place the second cell by
            // its reference and not by counting.
            rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>in " + n +
                    "</t></is></c><c r=\"C" + n + "\" t=\"s\"><v>" + QString::number(i % 3) + "</v></c></row>";
            break;
        case 1: rows += "<row><c><v>" + n + "</v></c><c t=\"s\"><v>1</v></c></row>"; break;
        case 2: rows += "<row r=\"" + n + "\"/>"; break;
        case 3: rows += "<row r=\"" + n + "\"><!-- </row><row> --><c r=\"B" + n + "\"><v>3.5</v></c></row>"; break;
        case 4: rows += "<row r=\"" + n + "\"><c t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>"; break;
        case 5: // after a gap
            // Moves `number` on by one more and rewrites `n` to match, so the row is numbered one
            // past its expected place and the loop continues from there.
            n.setNum(++number);
            rows += "<row r=\"" + n + "\"><c s=\"1\"><v>45000</v></c><c s=\"2\"><v>45000.75</v></c></row>";
            break;
        case 6: rows += "<row>\n  <c t=\"str\"><f>A1&amp;\"x\"</f><v>a&amp;b</v></c>\n</row>\n"; break;
        default: rows += "<row r=\"" + n + "\"></row>"; break;
        }
    }
    return rows;
}

} // namespace

TEST(XlsxWorkbookStream, RowsReadInChunksAreTheRowsReadInOneScan) {
    for (const bool falseRowEnds : {false, true}) {
        HandZippedWorkbook book = oneSheet(mixedRows(60, falseRowEnds));
        book.sharedStrings = {"<t>zero</t>", "<t>one</t>", "<r><t>tw</t></r><r><t>o</t></r>"};
        book.styles = kto::testing::dateStyles();
        const auto stream = XlsxWorkbookStream::openBytes(book.bytes());
        // The baseline: no workers and a chunk size far above the few kilobytes of this sheet.
        const ReadRows sequential = readWith(*stream, {1 << 20, 0});
        ASSERT_EQ(sequential.rows.size(), 60);
        EXPECT_TRUE(sequential.failure.isEmpty());
        // Checks the baseline itself against literals, since the comparisons below only prove that
        // the ways of reading agree. Index 4 is row i = 5, which the gap moves to number 6, so 5
        // when counted from zero.
        EXPECT_EQ(sequential.rows[4], (QPair<qint64, QStringList>{5, {"0:2023-03-15", "1:2023-03-15 18:00:00"}}));
        EXPECT_EQ(sequential.rows[5], (QPair<qint64, QStringList>{6, {"0:a&b"}}));
        EXPECT_EQ(sequential.rows[8], (QPair<qint64, QStringList>{9, {"0:10", "1:one"}})); // numbered on from row 9
        EXPECT_EQ(sequential.rows[43],
                  (QPair<qint64, QStringList>{48, falseRowEnds ? QStringList{"0:a</row>b"} : QStringList()}));
        for (const XlsxRowReading &reading : kChunkings)
            EXPECT_EQ(readWith(*stream, reading), sequential) << described(reading) << " " << falseRowEnds;
    }
}

TEST(XlsxWorkbookStream, CellsWithoutAStyleTakeTheirColumnsFormat) {
    // As a writer puts a column formatted as a whole: its style on <col>, none on its cells. A cell's own style, even
    // the plain one, comes first.
    QString rows;
    // Forty rows are enough for the small chunk sizes to split the sheet. The `<cols>` element
    // stands before the first row, so later chunks do not contain it and the column formats have
    // to be carried to them.
    for (int r = 1; r <= 40; ++r)
        rows +=
            QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>45000</v></c><c r=\"B%1\"><v>45000.75</v></c>"
                           "<c r=\"C%1\" s=\"0\"><v>45000</v></c><c><v>45000</v></c><c r=\"XFD%1\"><v>1</v></c></row>")
                .arg(r);
    HandZippedWorkbook book = oneSheet(rows);
    book.sheets[0].columns = "<cols><col min=\"1\" max=\"1\" style=\"1\" width=\"9\"/>"
                             "<col min=\"2\" max=\"3\" style=\"2\"/><col min=\"5\" max=\"16383\" style=\"0\"/>"
                             "<col min=\"16384\" max=\"99999\" style=\"1\"/></cols>"; // past the last column too
    book.styles = kto::testing::dateStyles();
    const auto stream = XlsxWorkbookStream::openBytes(book.bytes());
    const ReadRows sequential = readWith(*stream, {1 << 20, 0});
    ASSERT_EQ(sequential.rows.size(), 40);
    // A and B take the formats of their columns. C has one too, but its own s="0" overrides it,
    // and the cell after it falls in D, which no `<col>` covers. XFD takes the range that starts
    // at its own number, 16384, though that range runs past the last column.
    EXPECT_EQ(sequential.rows[39],
              (QPair<qint64, QStringList>{
                  39, {"0:2023-03-15", "1:2023-03-15 18:00:00", "2:45000", "3:45000", "16383:1900-01-01"}}));
    for (const XlsxRowReading &reading : kChunkings)
        EXPECT_EQ(readWith(*stream, reading), sequential) << described(reading);
    const QList<QStringList> grid = stream->previewGrid("Data", 1);
    ASSERT_EQ(grid.size(), 1);
    // The grid row reaches out to column XFD, so only its first four texts and its last one are
    // compared.
    EXPECT_EQ(grid[0].first(4), (QStringList{"2023-03-15", "2023-03-15 18:00:00", "45000", "45000"}));
    EXPECT_EQ(grid[0].last(), "1900-01-01");
}

TEST(XlsxWorkbookStream, AFailureInALaterChunkComesAfterTheRowsBeforeItAndNamesItsCell) {
    // The thirty rows end at number 34. The unnumbered row after them is therefore 35, and the one
    // with the long text 36, which is where the B36 in the expected message comes from.
    const QString good = mixedRows(30);
    const QString longText(32768, QLatin1Char('a'));
    const struct {
        QString rows;
        const char *failure;
    } cases[] = {
        {good + "<row r=\"40\"><c><v>1</v></x></row>" + good, "an end tag does not match its start tag"},
        // In a row without a number, a chunk away from the last numbered one.
        {good + "<row><c/></row><row><c/><c t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>",
         "Cell B36 of sheet \"Data\" holds more than 32,767 characters"},
    };
    for (const auto &c : cases) {
        const auto stream = XlsxWorkbookStream::openBytes(oneSheet(c.rows).bytes());
        const ReadRows sequential = readWith(*stream, {1 << 20, 0});
        EXPECT_TRUE(sequential.failure.contains(c.failure)) << sequential.failure.toStdString();
        // Without rows before the failure, the comparisons below could not tell a failure reported
        // in its place from one that came too early.
        EXPECT_FALSE(sequential.rows.isEmpty());
        for (const XlsxRowReading &reading : kChunkings)
            EXPECT_EQ(readWith(*stream, reading), sequential) << described(reading) << " " << c.failure;
    }
}

// A cell past column XFD or row 1,048,576 is in no worksheet: the read stops there naming it, in every way the rows
// are read and in the preview, instead of placing the cell elsewhere or counting rows up to it. The last cell of a
// sheet still reads.
TEST(XlsxWorkbookStream, CellsOutsideAWorksheetAreRefusedByName) {
    const QString good = mixedRows(30);
    const struct {
        QString rows;
        const char *failure; // empty: the rows read
    } cases[] = {
        {good + "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>", ""},
        {good + "<row r=\"2\"><c r=\"ZZZZZZ2\"><v>1</v></c></row>", "Cell ZZZZZZ2 of sheet \"Data\" lies outside"},
        {good + "<row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>", "Cell XFE2 of sheet"},
        {good + "<row r=\"2\"><c r=\"XFD2\"><v>1</v></c><c><v>2</v></c></row>", "Cell XFE2 of sheet"},
        {good + "<row r=\"99999999999\"><c r=\"A99999999999\"><v>1</v></c></row>", "Cell A99999999999 of sheet"},
        {good + "<row r=\"2000000\"><c><v>1</v></c></row>", "Cell A2000000 of sheet"},
        // Rows without a number counted on past the last one, a chunk away from the numbered row.
        {good + "<row r=\"1048576\"><c><v>1</v></c></row>" + good, "Cell A1048577 of sheet"},
        // An empty row far down holds no cell and is no refusal.
        {good + "<row r=\"99999999999\"/>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows.right(80).toStdString());
        const auto stream = XlsxWorkbookStream::openBytes(oneSheet(c.rows).bytes());
        const ReadRows sequential = readWith(*stream, {1 << 20, 0});
        if (*c.failure == '\0')
            EXPECT_EQ(sequential.failure, "");
        else
            EXPECT_TRUE(sequential.failure.contains(c.failure) &&
                        sequential.failure.contains("which ends at column XFD and row 1,048,576"))
                << sequential.failure.toStdString();
        // Here the failures alone are compared; the literal checks above have already tied the
        // baseline to the expected message.
        for (const XlsxRowReading &reading : kChunkings)
            EXPECT_EQ(readWith(*stream, reading).failure, sequential.failure) << described(reading);
    }
    // The preview stops at its rows, but a cell among them outside the sheet is refused too.
    const auto stream =
        XlsxWorkbookStream::openBytes(oneSheet("<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>").bytes());
    try {
        stream->previewGrid("Data");
        ADD_FAILURE() << "a cell at AAAA1 was previewed";
    } catch (const ScriptFailure &failure) {
        EXPECT_TRUE(failure.message().contains("Cell AAAA1 of sheet \"Data\" lies outside"))
            << failure.message().toStdString();
    }
}

// A cell that names a shared string the workbook does not hold is damage, not an empty cell: the read and the preview
// stop there naming the cell, in every way the rows are read, instead of importing it empty (or, in a header, as a
// made-up column name).
TEST(XlsxWorkbookStream, CellsNamingASharedStringTheWorkbookLacksAreRefusedByName) {
    // The rows end at number 34 and the tested row then goes back to 31, so the message must use
    // the number written on the row and not a running count.
    const QString good = mixedRows(30);
    const QStringList strings{"<t>zero</t>", "<t>one</t>", "<t>two</t>"};
    const struct {
        const char *index;
        QStringList strings;
        const char *failure; // empty: the rows read
    } cases[] = {
        {"2", strings, ""},
        {"3", strings, "Cell B31 of sheet \"Data\" names shared string 3, but the workbook holds only 3"},
        {"999999", strings, "names shared string 999999, but the workbook holds only 3"},
        {"-1", strings, "Cell B31 of sheet \"Data\" names shared string \"-1\", which is no string's number"},
        {"1e20", strings, "names shared string \"1e20\", which is no string's number"},
        {"0", {}, "Cell B31 of sheet \"Data\" names shared string 0, but the workbook holds no shared strings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        HandZippedWorkbook book = oneSheet(good + "<row r=\"31\"><c r=\"A31\"><v>1</v></c><c r=\"B31\" t=\"s\"><v>" +
                                           c.index + "</v></c></row>");
        book.sharedStrings = c.strings;
        // With no shared strings the thirty rows would fail first, at a cell of their own, so the
        // sheet is cut down to the one row whose cell the message should name.
        if (c.strings.isEmpty()) // the shared cells of the good rows name no string either
            book.sheets[0].sheetData = "<row r=\"31\"><c r=\"A31\"><v>1</v></c><c r=\"B31\" t=\"s\"><v>0</v></c></row>";
        const auto stream = XlsxWorkbookStream::openBytes(book.bytes());
        const ReadRows sequential = readWith(*stream, {1 << 20, 0});
        EXPECT_TRUE(*c.failure == '\0' ? sequential.failure.isEmpty() : sequential.failure.contains(c.failure))
            << sequential.failure.toStdString();
        for (const XlsxRowReading &reading : kChunkings)
            EXPECT_EQ(readWith(*stream, reading).failure, sequential.failure) << described(reading);
        QString previewFailure;
        try {
            // A new stream is opened so that the preview has to find the missing string by itself,
            // without what the earlier reads may have loaded. Its message must be the same as the
            // one from readRows.
            XlsxWorkbookStream::openBytes(book.bytes())->previewGrid("Data");
        } catch (const ScriptFailure &failure) {
            previewFailure = failure.message();
        }
        EXPECT_EQ(previewFailure, sequential.failure);
    }
}

TEST(XlsxWorkbookStream, AReadStoppedMidwayLeavesTheStreamReadableAgain) {
    const auto stream = XlsxWorkbookStream::openBytes(oneSheet(mixedRows(200)).bytes());
    const ReadRows all = readWith(*stream, {1 << 20, 0});
    for (const XlsxRowReading &reading : kChunkings) {
        const ReadRows stopped = readWith(*stream, reading, 20);
        // Only the rows are compared, because a stop asked for by the handler is no failure.
        // Exactly 20 must arrive, even if workers have already read further ahead.
        EXPECT_EQ(stopped.rows, all.rows.first(20)) << described(reading);
        // A handler that throws, as a cancelled import does, ends the read with the workers stopped.
        int seen = 0;
        // The exception is no ScriptFailure and has to reach the caller with its own type. It
        // comes at row 50 of 200, so chunks beyond it may still be in work when the read is
        // abandoned.
        EXPECT_THROW(stream->readRows(
                         "Data",
                         [&](qint64, const QList<XlsxRowCell> &) {
                             if (++seen == 50)
                                 throw std::runtime_error("cancelled");
                             return true;
                         },
                         -1, reading),
                     std::runtime_error);
        // A full read on the same stream after both kinds of early end shows that nothing is left
        // over from them, neither a position in the sheet nor rows still waiting to be delivered.
        EXPECT_EQ(readWith(*stream, reading), all) << described(reading);
    }
}
