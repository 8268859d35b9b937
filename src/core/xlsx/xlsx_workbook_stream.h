#pragma once

#include "xlsx/xlsx_cell_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QuaZip;

namespace kto {

struct XlsxRawCell;

// One non-empty cell of a streamed row: its 0-based column and the text a user sees for it, in UTF-8 (valid
// during the row's call only: the import hands it to the engine without a QString on the way).
struct XlsxRowCell {
    int column = 0;
    QByteArrayView text;
    bool formulaWithoutResult = false; // no text: a formula the workbook holds no result of
    QString toString() const { return QString::fromUtf8(text); }
};

// How a worksheet's rows are parsed: the inflated bytes are cut at row ends into chunks of about `chunkBytes`, which
// `workers` threads parse while the rows are handed on in order on the reading thread; 0 workers parse on it alone.
// The part is inflated on a thread of its own ahead of the parse, unless `inflateAhead` is off, for a read whose
// handler stops after a few rows.
struct XlsxRowReading {
    static int defaultWorkers();
    qsizetype chunkBytes = 512 * 1024;
    int workers = defaultWorkers();
    bool inflateAhead = true;
    // Formula cells without a stored result are handed on too, without text, for the reader to name them.
    bool formulasWithoutResult = false;
};

// A workbook package read part by part from a file (or bytes), never whole: the sheet list comes from
// the workbook part and its relationships, a worksheet is streamed row by row through the XML reader,
// and only non-empty cells are kept, so a lone cell far down and right costs no grid. The display rules
// are the import's: shared and inline strings without phonetic runs, formulas by their cached value,
// booleans "true"/"false", numbers in their shortest exact form, and cells whose number format is a
// date, time or date-time as ISO text in the workbook's date system (1900 or 1904).
class XlsxWorkbookStream {
public:
    // Throws a state ScriptFailure when the file cannot be opened or is not a workbook package.
    static std::unique_ptr<XlsxWorkbookStream> openFile(const QString &path);
    static std::unique_ptr<XlsxWorkbookStream> openBytes(const QByteArray &bytes);
    ~XlsxWorkbookStream();

    // Worksheets in workbook order; chart sheets and other kinds are left out.
    const QStringList &sheetNames() const { return sheetNames_; }
    // The sheet named exactly so, else the first whose name matches ignoring case.
    std::optional<QString> findSheet(const QString &name) const;
    bool date1904() const { return date1904_; }

    // Called per row element in order with its 0-based index and its non-empty cells by column; a
    // false return stops the stream.
    using RowHandler = std::function<bool(qint64 row, const QList<XlsxRowCell> &cells)>;
    // Streams the worksheet; the shared strings are read first, up to `sharedStringsUpTo` when it is not
    // negative. Throws a state ScriptFailure for a damaged part; a sheet whose part is missing has no rows. The
    // rows, their numbers and the failures are the same however `reading` parses them.
    void readRows(const QString &sheetName, const RowHandler &onRow, qint64 sharedStringsUpTo = -1,
                  const XlsxRowReading &reading = {});

    // The first rows of a sheet as a grid of display texts: rows below index `maxRows`, taken from at most
    // `maxRows` row elements, each as long as its last non-empty cell; gaps in the numbering are empty
    // rows. Only the shared strings these rows use are read.
    QList<QStringList> previewGrid(const QString &sheetName, int maxRows = 50);
    // How many rows a grid of the whole sheet would have (the last row element's index plus one), read
    // through the sheet without its shared strings; 0 for a sheet that is not there or has no rows.
    qint64 sheetRowCount(const QString &sheetName);

    // The uncompressed bytes of one part; none when the package has no such part.
    std::optional<QByteArray> partBytes(const QString &path);
    // Inflates one part through a small reused buffer without keeping it, the least any reader of the part pays;
    // gives the part's size, none when the package has no such part.
    std::optional<qint64> inflatePart(const QString &path);

private:
    XlsxWorkbookStream();
    void openPackage(const QString &what);
    void readStyles();
    void readSharedStrings(qint64 upTo);
    std::unique_ptr<QIODevice> openPart(const QString &path);

    std::unique_ptr<QIODevice> source_;
    std::unique_ptr<QuaZip> zip_;
    QStringList sheetNames_;
    QStringList sheetParts_;
    QString sharedStringsPart_;
    QString stylesPart_;
    bool date1904_ = false;
    // Per cell format index: 0 plain, 1 date, 2 time, 3 date-time, 4 elapsed time.
    QList<char> formatKinds_;
    QByteArrayView sharedString(qint64 index) const;
    // Throws the refusal of a cell whose shared string the workbook does not hold.
    [[noreturn]] void refuseMissingSharedString(const QString &sheet, qint64 row, const XlsxRawCell &cell,
                                                const QByteArray &arena) const;
    // The shared strings in UTF-8, one after another, with where each ends: no allocation per string.
    QByteArray sharedText_;
    QList<qsizetype> sharedEnds_;
    qint64 maxPartBytes_ = 0;       // what one part may inflate to
    qint64 sharedStringsRead_ = -2; // -2: not read; -1: all; otherwise up to that index
};

// What a workbook part and its relationships say: the worksheets in workbook order with their parts (chart
// sheets and other kinds left out), the shared strings and styles parts (empty when not named), and the date
// system. Throws a state ScriptFailure when either part is not well formed.
struct XlsxPackageMap {
    QStringList sheetNames;
    QStringList sheetParts;
    QString sharedStringsPart;
    QString stylesPart;
    bool date1904 = false;
};
XlsxPackageMap readXlsxPackageMap(const QByteArray &relationships, const QByteArray &workbook);

} // namespace kto
