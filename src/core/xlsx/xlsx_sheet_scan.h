#pragma once

#include "xlsx/xlsx_sheet_row_state.h"
#include "xlsx/xml_byte_scanner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <span>

class QIODevice;

namespace kto {

// The options of one worksheet's stream.
struct XlsxSheetScan {
    QString sheet;
    QString part;
    const QList<char> &formatKinds;
    bool date1904;
    qint64 maxPartBytes;
};

// Why a scan of a worksheet's rows stopped.
enum class XlsxSheetStop { endOfInput, endOfSheetData, byHandler, atSheetData };

// Takes one row of a scan: its 0-based index, its cells and the arena their texts lie in; false stops the scan.
using XlsxRowSink = std::function<bool(qint64 row, std::span<const XlsxRawCell> cells, const QByteArray &arena)>;

// Scans rows from where the scanner stands; `onRow(row, cells, arena)` returns false to stop. With `stopAtSheetData`
// it stops right after a <sheetData> start tag that is not empty, where the rows begin. Cells of the plain form are
// read straight from the bytes; any other element goes through the general scanner and its checks. A cell text longer
// than a cell can hold throws XlsxCellTooLong, with the state on that cell.
XlsxSheetStop scanXlsxSheetRows(XmlByteScanner &xml, XlsxSheetRowState &state, bool &inSheetData, bool stopAtSheetData,
                                const XlsxRowSink &onRow);

// Streams the rows of one worksheet part on the calling thread; `onRow(row, cells, arena)` returns false to stop.
// A cell text longer than a cell can hold throws a state ScriptFailure naming the cell.
void parseXlsxSheet(QIODevice &device, const XlsxSheetScan &scan, const XlsxRowSink &onRow);

// The refusal of a cell of `sheet` whose text is longer than a cell can hold.
QString xlsxCellTooLongMessage(const QString &sheet, int column, qint64 row);
// The refusal of a cell of `sheet` that lies outside a worksheet.
QString xlsxCellOutsideSheetMessage(const QString &sheet, const QString &cell);

// The refusal of a cell of `sheet` whose shared string the workbook does not hold: `index` past the `held` strings, or,
// when it is kXlsxUnreadableSharedIndex, no string's number at all (`written` is the index as written).
QString xlsxMissingSharedStringMessage(const QString &sheet, int column, qint64 row, qint64 index, qint64 held,
                                       QByteArrayView written);

// Turns a cell outside the sheet, met anywhere in `read`, into the refusal that names it and the sheet.
template <typename Read>
void refusingXlsxCellsOutside(const QString &sheet, Read &&read) {
    try {
        read();
    } catch (const XlsxCellOutsideSheet &outside) {
        throw XlsxTooLargeFailure(xlsxCellOutsideSheetMessage(sheet, outside.cell));
    }
}

} // namespace kto
