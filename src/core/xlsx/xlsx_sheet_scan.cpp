/*
 * Turns the scanner's tokens into rows, and words the refusals of cells that cannot be read. The
 * scan loop feeds each row's cells to the row state and hands the finished row to a handler. Its
 * position lives in the scanner, the row state and inSheetData, all owned by the caller, so one
 * scan can stop at <sheetData> and another can start between rows.
 */
#include "xlsx/xlsx_sheet_scan.h"

#include "xlsx/xlsx_cell_text.h"
#include "xlsx/xlsx_workbook_reader.h"

#include <algorithm>

namespace kto {

XlsxSheetStop scanXlsxSheetRows(XmlByteScanner &xml, XlsxSheetRowState &state, bool &inSheetData, bool stopAtSheetData,
                                const XlsxRowSink &onRow) {
    QByteArray value, inlineText;
    bool hasValue = false;
    for (;;) {
        // Tried before each token in a row: cells in the plain form are taken straight from the
        // bytes, and the first thing in another form falls to the token code below.
        if (state.inRow)
            state.readPlainCells(xml);
        const XmlByteScanner::Token token = xml.next();
        if (token == XmlByteScanner::Token::endOfDocument)
            return XlsxSheetStop::endOfInput;
        if (token == XmlByteScanner::Token::startElement) {
            const QByteArrayView name = xml.name();
            if (bytesAre(name, "c") && state.inRow) {
                state.beginCell(xml.attribute("r"), xml.attribute("t"), xml.attribute("s"));
                // The buffers outlive the cell, so they are emptied here: without this, <c
                // r="B1"/> after a cell holding 5 would read as 5 too.
                value.resize(0);
                inlineText.resize(0);
                hasValue = false;
            } else if (bytesAre(name, "v") && state.inRow) {
                value.resize(0);
                xml.readElementText(value);
                checkXlsxCellLength(value);
                hasValue = true;
            } else if (bytesAre(name, "is") && state.inRow) {
                inlineText.resize(0);
                readXlsxPlainText(xml, inlineText);
                hasValue = true;
            } else if (bytesAre(name, "row") && inSheetData) {
                state.beginRow(xml.attribute("r"), xml.depth());
            } else if (bytesAre(name, "col") && !inSheetData) {
                state.addColumnStyle(xml.attribute("min"), xml.attribute("max"), xml.attribute("style"));
            } else if (bytesAre(name, "sheetData")) {
                // Set before the return, as the caller hands the same flag to a later scan. An
                // empty <sheetData/> has no rows to stop for, so the scan goes on.
                inSheetData = true;
                if (stopAtSheetData && !xml.startedEmpty())
                    return XlsxSheetStop::atSheetData;
            } else if (state.inRow) {
                // A formula is only noted, so that endCell() can report one without a stored
                // result.
                if (bytesAre(name, "f"))
                    state.noteFormula();
                // Skipped whole, so that a <v> or <c> nested in it is not taken for the row's own.
                // Outside a row unknown elements are entered instead, since <sheetData> itself
                // lies inside one.
                xml.skipElement(); // formulas, extension lists
            }
        } else if (token == XmlByteScanner::Token::endElement) {
            const QByteArrayView name = xml.name();
            if (bytesAre(name, "c") && state.inRow) {
                state.endCell(value, inlineText, hasValue);
            } else if (bytesAre(name, "row") && state.inRow) {
                // Cleared first, so that a scan stopping here is between rows. The cells and arena
                // passed on are reused by the next beginRow(): a handler must copy what it keeps.
                state.inRow = false;
                if (!onRow(state.row, state.cells(), state.arena()))
                    return XlsxSheetStop::byHandler;
            } else if (bytesAre(name, "sheetData")) {
                return XlsxSheetStop::endOfSheetData;
            }
        }
    }
}

void parseXlsxSheet(QIODevice &device, const XlsxSheetScan &scan, const XlsxRowSink &onRow) {
    XmlByteScanner xml(device, scan.part, scan.maxPartBytes);
    // Declared outside the try, so that the handler can still name the cell being read when the
    // text proved too long.
    XlsxSheetRowState state(scan.formatKinds, scan.date1904);
    bool inSheetData = false;
    try {
        scanXlsxSheetRows(xml, state, inSheetData, false, onRow);
    } catch (const XlsxCellTooLong &) {
        throw XlsxTooLargeFailure(xlsxCellTooLongMessage(scan.sheet, state.column, state.row));
    }
}

QString xlsxCellTooLongMessage(const QString &sheet, int column, qint64 row) {
    // Both indexes count from 0: column 27 and row 4 give "AB5". The column is -1 before a row's
    // first cell, which is then named as column A.
    return xlsxTooLongMessage(QStringLiteral("Cell ") + xlsxColumnLetters(std::max(column, 0)) +
                              QString::number(row + 1) + QStringLiteral(" of sheet \"") + sheet + QLatin1Char('"'));
}

QString xlsxCellOutsideSheetMessage(const QString &sheet, const QString &cell) {
    return QStringLiteral("Cell %1 of sheet \"%2\" lies outside a worksheet, which ends at column XFD and row "
                          "1,048,576: the file is damaged or was not written by a spreadsheet program.")
        .arg(cell, sheet);
}

QString xlsxMissingSharedStringMessage(const QString &sheet, int column, qint64 row, qint64 index, qint64 held,
                                       QByteArrayView written) {
    const QString cell = QStringLiteral("Cell ") + xlsxColumnLetters(std::max(column, 0)) + QString::number(row + 1) +
                         QStringLiteral(" of sheet \"") + sheet + QStringLiteral("\" names shared string ");
    const QString why =
        index == kXlsxUnreadableSharedIndex
            ? QLatin1Char('"') + QString::fromUtf8(written.first(std::min<qsizetype>(written.size(), 40))) +
                  QStringLiteral("\", which is no string's number")
            : QString::number(index) + (held == 0 ? QStringLiteral(", but the workbook holds no shared strings")
                                                  : QStringLiteral(", but the workbook holds only %L1").arg(held));
    return cell + why + QStringLiteral(": the file is damaged, and its text cannot be read.");
}

} // namespace kto
