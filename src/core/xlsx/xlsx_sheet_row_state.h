#pragma once

#include "xlsx/xml_byte_scanner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <limits>
#include <vector>

namespace kto {

// A worksheet's extent: columns "A" to "XFD", rows 1 to 1,048,576.
constexpr int kXlsxSheetColumns = 16384;
constexpr qint64 kXlsxSheetRows = 1048576;

// Raised while a cell's text is gathered, and named by the caller, which knows the cell.
struct XlsxCellTooLong {};
// Throws XlsxCellTooLong for a text longer than a cell can hold.
void checkXlsxCellLength(QByteArrayView utf8);
// The refusal of a text longer than a cell can hold, `what` naming it.
QString xlsxTooLongMessage(const QString &what);

// A cell the workbook format does not allow: its reference as written, or as its position gives it.
struct XlsxCellOutsideSheet {
    QString cell;
};

// Text of the element just started, leaving out phonetic readings; the scanner ends on its end tag.
void readXlsxPlainText(XmlByteScanner &xml, QByteArray &out);
// An inline or shared string's text as the general path gathers it from one <t>: escapes decoded (into `scratch`
// when there are any), its length checked.
QByteArrayView xlsxPlainStringText(QByteArrayView raw, QByteArray &scratch);

// The blanks at the start of the bytes: a text token between elements that the readers of a part ignore.
inline qsizetype leadingXmlSpace(QByteArrayView bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && isXmlSpace(bytes[at]))
        ++at;
    return at;
}

// Hands `take` each element of the plain form `read` finds next in the scanner's bytes, the blanks before it
// skipped, and consumes it; stops at anything else, which the scanner reads, or once `take` says it is done.
template <typename Read, typename Take>
bool takePlainXmlElements(XmlByteScanner &xml, Read read, Take take) {
    for (;;) {
        const QByteArrayView ahead = xml.ahead();
        const qsizetype at = leadingXmlSpace(ahead);
        const auto element = read(ahead.sliced(at));
        if (!element) {
            xml.consume(at);
            return false;
        }
        const bool done = take(*element);
        xml.consume(at + element->length);
        if (done)
            return true;
    }
}

// The shared index of a cell whose index is no whole number of 0 or more ("-1", "1e20"); the index as written lies
// in the arena, for the refusal to name it.
constexpr qint64 kXlsxUnreadableSharedIndex = std::numeric_limits<qint64>::max();

// A cell of a streamed row: its text lies in the row's byte arena, or it names a shared string.
struct XlsxRawCell {
    int column = 0;
    qsizetype offset = 0;
    qsizetype length = 0;
    qint64 shared = -1;
    bool formulaWithoutResult = false; // a formula with no stored value: no text, kept to be counted
};

// How a cell's value reads, by its type attribute: a number (also for a type not known), a shared string's index, an
// inline string, a boolean, an ISO 8601 date, or a text as written (formula strings, errors).
enum class XlsxCellType { number, shared, inlineString, boolean, isoDate, text };

// The row being read and its cells, their texts in one arena; fed by the plain cell reader and the general scanner
// alike, so both read a cell into the same texts.
class XlsxSheetRowState {
public:
    XlsxSheetRowState(const QList<char> &formatKinds, bool date1904) : formatKinds_(formatKinds), date1904_(date1904) {}

    qint64 row = -1;
    int column = -1;
    bool inRow = false;
    bool numbered = false; // a row so far had its number written
    const std::vector<XlsxRawCell> &cells() const { return cells_; }
    const QByteArray &arena() const { return arena_; }

    void beginRow(QByteArrayView reference, size_t depth);
    // Throws XlsxCellOutsideSheet for a cell past the sheet's last column or row.
    void beginCell(QByteArrayView reference, QByteArrayView type, QByteArrayView style);
    // A <col> element before the rows: its columns' cells written without a style of their own take its style, as
    // spreadsheet programs read them (some writers leave the style of a formatted column out of its cells).
    void addColumnStyle(QByteArrayView min, QByteArrayView max, QByteArrayView style);
    void takeColumnStyles(const XlsxSheetRowState &other) { columnKinds_ = other.columnKinds_; }
    // Ends the cell begun last, whose <v> text and inline string are given; without either it has no value.
    void endCell(QByteArrayView value, QByteArrayView inlineText, bool hasValue);
    // The cell begun last holds a formula.
    void noteFormula() { formula_ = true; }
    // The cell elements of the plain form that follow in the row, read straight from the scanner's bytes, with the
    // blanks between them; stops at anything else, which the scanner reads. Only the row's own cells are read so:
    // a cell inside another element takes the general path, whose state it may share.
    void readPlainCells(XmlByteScanner &xml);

private:
    static constexpr int kMaxColumns = kXlsxSheetColumns;
    int columnKind(int column) const {
        return column >= 0 && size_t(column) < columnKinds_.size() ? columnKinds_[size_t(column)] : 0;
    }

    const QList<char> &formatKinds_;
    const bool date1904_;
    // The format kind of each column's style by its 0-based index; empty while no column has a date or time style,
    // as in most sheets.
    std::vector<char> columnKinds_;
    int columnStyles_ = 0;
    std::vector<XlsxRawCell> cells_;
    QByteArray arena_;
    QByteArray inlineScratch_;
    XlsxCellType type_ = XlsxCellType::number;
    bool formula_ = false;
    int kind_ = 0;
    size_t rowDepth_ = 0;
};

} // namespace kto
