#include "xlsx/xlsx_workbook_stream.h"

#include "interpreter/script_failure.h"
#include "platform/cpu_count.h"
#include "xlsx/read_ahead_device.h"
#include "xlsx/xlsx_plain_cell.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xml_byte_scanner.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QTime>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>


#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <type_traits>

namespace kto {

namespace {

ScriptFailure notAWorkbook(const QString &why) {
    return {ScriptFailure::Kind::state, QStringLiteral("The file is not a readable workbook: ") + why};
}

QStringView attribute(const QXmlStreamAttributes &attributes, QStringView localName) {
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == localName)
            return a.value();
    return {};
}

// A relationship target as a package path: "\" as "/", absolute targets lose their "/", others are
// relative to the folder of the part that names them; "." and ".." segments are resolved.
QString resolveTarget(QString target, const QString &folder) {
    target = target.replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    if (target.isEmpty())
        return target;
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + QLatin1Char('/') + target;
    QStringList segments;
    for (const QString &segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

QString normalizedEntryKey(QString name) { return name.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower(); }

void checkXml(const QXmlStreamReader &xml, const QString &part) {
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw notAWorkbook(part + QStringLiteral(" cannot be parsed (") + xml.errorString() + QLatin1Char(')'));
}

// The UTF-16 unit of the "_xHHHH_" escape at `at`, or -1 when none stands there.
int escapedUnitAt(QByteArrayView text, qsizetype at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return -1;
    int unit = 0;
    for (qsizetype k = at + 2; k < at + 6; ++k) {
        const int digit = QChar::fromLatin1(text[k]).isDigit()                 ? text[k] - '0'
                          : (text[k] | 0x20) >= 'a' && (text[k] | 0x20) <= 'f' ? (text[k] | 0x20) - 'a' + 10
                                                                               : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A cell holds at most this many characters (UTF-16 units), so a longer text is no cell's.
constexpr qsizetype kMaxCellChars = 32767;
// A worksheet's extent: columns "A" to "XFD", rows 1 to 1,048,576.
constexpr int kSheetColumns = 16384;
constexpr qint64 kSheetRows = 1048576;
// Raised while a cell's text is gathered, and named by the caller, which knows the cell.
struct CellTooLong {};

qsizetype utf16Length(QByteArrayView utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1;
    }
    return units;
}

void checkCellLength(QByteArrayView utf8) {
    // Four UTF-8 bytes never make more than two units: short texts need no count.
    if (utf8.size() > kMaxCellChars && utf16Length(utf8) > kMaxCellChars)
        throw CellTooLong{};
}

QString tooLongMessage(const QString &what) {
    return what + QStringLiteral(" holds more than 32,767 characters, more than a workbook cell can hold; the file "
                                 "may be damaged.");
}

// Text of the element just started, leaving out phonetic readings; the scanner ends on its end tag.
void plainText(XmlByteScanner &xml, QByteArray &out) {
    for (int depth = 1; depth > 0;) {
        switch (xml.next()) {
        case XmlByteScanner::Token::startElement:
            if (xml.name() == "rPh" || xml.name() == "phoneticPr")
                xml.skipElement();
            else if (xml.name() == "t") {
                // Read straight into the cell's text; only a text with an escape is copied to decode it.
                const qsizetype from = out.size();
                xml.readElementText(out);
                if (QByteArrayView(out).sliced(from).indexOf("_x") >= 0) {
                    const QByteArray decoded = decodeXlsxTextEscapes(QByteArrayView(out).sliced(from));
                    out.truncate(from);
                    out.append(decoded);
                }
                checkCellLength(out);
            } else
                ++depth;
            break;
        case XmlByteScanner::Token::endElement: --depth; break;
        case XmlByteScanner::Token::text: break;
        case XmlByteScanner::Token::endOfDocument: return;
        }
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <size_t N>
bool is(QByteArrayView bytes, const char (&literal)[N]) {
    return bytes.size() == qsizetype(N - 1) && std::memcmp(bytes.data(), literal, N - 1) == 0;
}

// A whole number as QByteArray reads it (blanks around it allowed); plain digits, by far the most common,
// without the copy that reading needs.
template <typename Whole>
Whole wholeNumber(QByteArrayView text, bool *ok = nullptr) {
    if (!text.isEmpty() && text.size() <= 9) {
        Whole n = 0;
        qsizetype i = 0;
        for (; i < text.size() && isDigit(text[i]); ++i)
            n = n * 10 + (text[i] - '0');
        if (i == text.size()) {
            if (ok)
                *ok = true;
            return n;
        }
    }
    const QByteArray copy = text.toByteArray().trimmed();
    return std::is_same_v<Whole, int> ? Whole(copy.toInt(ok)) : Whole(copy.toLongLong(ok));
}

// Whole numbers of at most 15 characters without a leading zero: their digits are their display.
bool isPlainInteger(QByteArrayView v) {
    if (v.isEmpty() || v.size() > 15)
        return false;
    qsizetype i = v.front() == '-' ? 1 : 0;
    if (i == v.size() || (v[i] == '0' && v.size() > i + 1))
        return false;
    for (; i < v.size(); ++i)
        if (!isDigit(v[i]))
            return false;
    return v != "-0";
}

// Decimals written as the display rule would write them: no exponent, no leading or trailing zero, at
// least 1e-6, and at most 11 digits, so the whole-number tolerance and the 15-digit rounding change nothing.
bool isPlainDecimal(QByteArrayView v) {
    const qsizetype sign = !v.isEmpty() && v.front() == '-' ? 1 : 0;
    const qsizetype point = v.indexOf('.');
    if (point <= sign || point == v.size() - 1 || v.size() - sign - 1 > 11 || v.back() == '0')
        return false;
    for (qsizetype i = sign; i < v.size(); ++i)
        if (i != point && !isDigit(v[i]))
            return false;
    if (v[sign] == '0') {
        if (point != sign + 1)
            return false;
        qsizetype zeros = 0;
        while (point + 1 + zeros < v.size() && v[point + 1 + zeros] == '0')
            ++zeros;
        return zeros < 6;
    }
    return true;
}

// A number written "[-]d.ddd...e[+-]XX" in fixed notation without trailing zeros; false below 1e-6, which the display
// rule writes in exponent form.
bool appendFixedFromScientific(QByteArray &out, QByteArrayView written) {
    const qsizetype e = written.indexOf('e');
    const bool negative = written.front() == '-';
    const QByteArrayView mantissa = written.first(e).sliced(negative ? 1 : 0);
    const QByteArrayView power = written.sliced(e + 1);
    int exponent = 0;
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    if (exponent < -6)
        return false;
    char digits[32];
    qsizetype count = 0;
    for (const char c : mantissa)
        if (c != '.')
            digits[count++] = c;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (negative)
        out.append('-');
    if (exponent < 0) {
        out.append("0.").append(qsizetype(-exponent - 1), '0').append(digits, count);
        return true;
    }
    for (qsizetype i = 0; i <= exponent; ++i)
        out.append(i < count ? digits[i] : '0');
    if (count > exponent + 1)
        out.append('.').append(digits + exponent + 1, count - exponent - 1);
    return true;
}

// The display rule for numbers on the bytes, with the same correctly rounded conversions, without a QString on
// the way: most numbers a workbook writes carry 17 digits. False for what the rule writes in exponent form and
// for text that is not a plain number, which take the rule itself.
bool appendShownNumber(QByteArray &out, QByteArrayView value) {
    double x = 0;
    const char *end = value.data() + value.size();
    const std::from_chars_result read = std::from_chars(value.data(), end, x);
    if (value.isEmpty() || read.ptr != end || read.ec != std::errc() || !std::isfinite(x))
        return false;
    char digits[400]; // a fixed form of any finite double fits
    const double r = std::round(x);
    if (std::fabs(x - r) <= 1e-12 * std::max(std::fabs(x), 1.0) && std::fabs(r) < 9.2e18) {
        out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(r)).ptr - digits);
        return true;
    }
    // Rounded to 15 significant digits. A decimal of at most 15 digits reads back from its double unchanged, so no
    // other one that short reads as the same double: these digits, without their trailing zeros, are the shortest
    // text of the rounded value, which the rule shows.
    const char *rounded = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::scientific, 14).ptr;
    return appendFixedFromScientific(out, QByteArrayView(digits, rounded - digits));
}

// Days from 1970-01-01 to a civil date, for the proleptic Gregorian calendar (H. Hinnant's algorithm).
void civilFromDays(qint64 z, int &year, int &month, int &day) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A whole serial day of a date or date-time cell as the display rule writes it, without QDate and QString;
// false for the days the rule treats apart (the 1900 system's first two months) and outside the calendar.
bool appendWholeSerialDate(QByteArray &out, QByteArrayView value, int kind, bool date1904) {
    if ((kind != 1 && kind != 3) || !isPlainInteger(value) || value.front() == '-')
        return false;
    const qint64 serial = wholeNumber<qint64>(value);
    if (serial >= 2958466 || (!date1904 && serial < 61))
        return false;
    // 1899-12-30 and 1904-01-01 as days from 1970-01-01.
    int year = 0, month = 0, day = 0;
    civilFromDays(serial + (date1904 ? -24107 : -25569), year, month, day);
    if (year > 9999) // past what ISO text writes with four digits
        return false;
    // The year has four digits here (1899 to 9999): the digits are written in place, cheaper than a format.
    char text[] = "0000-00-00 00:00:00";
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    out.append(text, kind == 1 ? 10 : 19);
    return true;
}

// A number cell as shown: its own digits where the display rule would write them so, else the rule's text.
void appendNumberText(QByteArray &out, QByteArrayView value, int kind, bool date1904) {
    if (kind == 0 && (isPlainInteger(value) || isPlainDecimal(value))) {
        out.append(value);
        return;
    }
    if (kind == 0 ? appendShownNumber(out, value) : appendWholeSerialDate(out, value, kind, date1904))
        return;
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) {
        out.append(value);
        return;
    }
    std::optional<QString> shown;
    if (kind != 0)
        shown = xlsxSerialDisplayText(number, kind, date1904);
    out.append((shown ? *shown : xlsxNumberDisplayText(number)).toUtf8());
}

// A date cell written as ISO 8601 text ("2024-02-29", "2024-01-31T13:45:30.000Z") as the display rule shows the serial
// of the same moment under the cell's format kind; without a date or time format, a moment at midnight shows its date
// alone. False for other forms (a time alone, an offset other than "Z"), which are shown as written.
bool appendIsoDateText(QByteArray &out, QByteArrayView value, int kind) {
    QByteArrayView v = value.trimmed();
    if (v.size() < 10)
        return false;
    const QDate date = QDate::fromString(QString::fromLatin1(v.first(10)), Qt::ISODate);
    v = v.sliced(10);
    if (!v.isEmpty() && v.back() == 'Z')
        v.chop(1);
    QTime time(0, 0);
    if (!v.isEmpty()) {
        if (v.front() != 'T' && v.front() != ' ')
            return false;
        time = QTime::fromString(QString::fromLatin1(v.sliced(1)), Qt::ISODateWithMs);
    }
    if (!date.isValid() || !time.isValid())
        return false;
    const int ms = time.msecsSinceStartOfDay();
    if (kind == 2 || kind == 4) {
        const int seconds = (ms + 500) / 1000 % 86400; // to the nearest second, as a time serial shows
        out.append(QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")).toLatin1());
        return true;
    }
    out.append(date.toString(Qt::ISODate).toLatin1());
    if (kind == 1 || (kind == 0 && ms == 0))
        return true;
    out.append(' ').append(
        time.toString(ms % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")).toLatin1());
    return true;
}

// The column of a cell reference such as "AB12"; -1 for text that is not letters followed by a digit. Letters past
// "XFD" give an index past the last column (capped), which the caller refuses.
int columnFromReference(QByteArrayView ref) {
    qint64 index = 0;
    qsizetype letters = 0;
    for (; letters < ref.size(); ++letters) {
        const char c = ref[letters];
        const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        if (upper < 'A' || upper > 'Z')
            break;
        index = std::min<qint64>(index * 26 + (upper - 'A' + 1), kSheetColumns + 1);
    }
    return letters == 0 || letters == ref.size() || ref[letters] < '0' || ref[letters] > '9' ? -1 : int(index - 1);
}

// A cell the workbook format does not allow: its reference as written, or as its position gives it.
struct CellOutsideSheet {
    QString cell;
};

QString cellOutsideSheetMessage(const QString &sheet, const QString &cell) {
    return QStringLiteral("Cell %1 of sheet \"%2\" lies outside a worksheet, which ends at column XFD and row "
                          "1,048,576: the file is damaged or was not written by a spreadsheet program.")
        .arg(cell, sheet);
}

// Turns a cell outside the sheet, met anywhere in `read`, into the refusal that names it and the sheet.
template <typename Read>
void refusingCellsOutside(const QString &sheet, Read &&read) {
    try {
        read();
    } catch (const CellOutsideSheet &outside) {
        throw XlsxTooLargeFailure(cellOutsideSheetMessage(sheet, outside.cell));
    }
}

// A cell of a streamed row: its text lies in the row's byte arena, or it names a shared string.
struct RawCell {
    int column = 0;
    qsizetype offset = 0;
    qsizetype length = 0;
    qint64 shared = -1;
};

// The options of one worksheet's stream.
struct SheetScan {
    QString sheet;
    QString part;
    const QList<char> &formatKinds;
    bool date1904;
    qint64 maxPartBytes;
};

// The blanks at the start of the bytes: a text token between elements that the readers of a part ignore.
qsizetype leadingXmlSpace(QByteArrayView bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && isXmlSpace(bytes[at]))
        ++at;
    return at;
}

// Hands `take` each element of the plain form `read` finds next in the scanner's bytes, the blanks before it
// skipped, and consumes it; stops at anything else, which the scanner reads, or once `take` says it is done.
template <typename Read, typename Take>
bool takePlainElements(XmlByteScanner &xml, Read read, Take take) {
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

// An inline or shared string's text as the general path gathers it from one <t>: escapes decoded (into `scratch`
// when there are any), its length checked.
QByteArrayView plainStringText(QByteArrayView raw, QByteArray &scratch) {
    if (raw.indexOf("_x") >= 0) {
        scratch = decodeXlsxTextEscapes(raw);
        raw = scratch;
    }
    checkCellLength(raw);
    return raw;
}

// How a cell's value reads, by its type attribute: a number (also for a type not known), a shared string's index, an
// inline string, a boolean, an ISO 8601 date, or a text as written (formula strings, errors).
enum class CellType { number, shared, inlineString, boolean, isoDate, text };

CellType cellTypeOf(QByteArrayView type) {
    if (is(type, "s"))
        return CellType::shared;
    if (is(type, "inlineStr"))
        return CellType::inlineString;
    if (is(type, "b"))
        return CellType::boolean;
    if (is(type, "d"))
        return CellType::isoDate;
    if (is(type, "str") || is(type, "e"))
        return CellType::text;
    return CellType::number;
}

// The row being read and its cells, their texts in one arena; fed by the plain cell reader and the general scanner
// alike, so both read a cell into the same texts.
class SheetRowState {
public:
    SheetRowState(const QList<char> &formatKinds, bool date1904) : formatKinds_(formatKinds), date1904_(date1904) {}

    qint64 row = -1;
    int column = -1;
    bool inRow = false;
    bool numbered = false; // a row so far had its number written
    const std::vector<RawCell> &cells() const { return cells_; }
    const QByteArray &arena() const { return arena_; }

    void beginRow(QByteArrayView reference, size_t depth) {
        rowDepth_ = depth;
        bool ok = false;
        const qint64 number = wholeNumber<qint64>(reference, &ok);
        row = ok && number > 0 ? number - 1 : row + 1;
        numbered = numbered || (ok && number > 0);
        column = -1;
        cells_.clear();
        arena_.resize(0);
        inRow = true;
    }
    void beginCell(QByteArrayView reference, QByteArrayView type, QByteArrayView style) {
        const int parsed = columnFromReference(reference);
        column = parsed >= 0 ? parsed : column + 1;
        if (column >= kSheetColumns || row >= kSheetRows)
            throw CellOutsideSheet{parsed >= 0 ? QString::fromUtf8(reference.trimmed())
                                               : xlsxColumnLetters(column) + QString::number(row + 1)};
        type_ = cellTypeOf(type);
        kind_ = style.isEmpty() ? columnKind(column) : formatKinds_.value(wholeNumber<int>(style), 0);
    }
    // A <col> element before the rows: its columns' cells written without a style of their own take its style, as
    // spreadsheet programs read them (some writers leave the style of a formatted column out of its cells).
    void addColumnStyle(QByteArrayView min, QByteArrayView max, QByteArrayView style) {
        bool firstOk = false, lastOk = false;
        const int first = wholeNumber<int>(min, &firstOk), last = wholeNumber<int>(max, &lastOk);
        const char kind = style.isEmpty() ? char(0) : formatKinds_.value(wholeNumber<int>(style), 0);
        const int end = std::min(last, kMaxColumns);
        // A sheet has as many <col> elements as columns at most: a part that has more gets no more of them.
        if (!firstOk || !lastOk || first < 1 || end < first || kind == 0 || ++columnStyles_ > kMaxColumns)
            return;
        if (columnKinds_.empty())
            columnKinds_.assign(kMaxColumns, 0);
        std::fill(columnKinds_.begin() + (first - 1), columnKinds_.begin() + end, kind);
    }
    void takeColumnStyles(const SheetRowState &other) { columnKinds_ = other.columnKinds_; }
    // Ends the cell begun last, whose <v> text and inline string are given; without either it has no value.
    void endCell(QByteArrayView value, QByteArrayView inlineText, bool hasValue) {
        if (!hasValue)
            return;
        RawCell cell;
        cell.column = column;
        cell.offset = arena_.size();
        if (type_ == CellType::shared) {
            bool ok = false;
            cell.shared = wholeNumber<qint64>(value, &ok);
            if (ok && cell.shared >= 0)
                cells_.push_back(cell);
            return;
        }
        if (type_ == CellType::inlineString) {
            // Some writers put an inline string's text in <v> and write no <is>.
            if (inlineText.isEmpty() && value.contains("_x"))
                arena_.append(decodeXlsxTextEscapes(value));
            else
                arena_.append(inlineText.isEmpty() ? value : inlineText);
        } else if (type_ == CellType::boolean) {
            const QByteArrayView v = value.trimmed();
            if (!v.isEmpty())
                arena_.append(v == "1" || v.compare("true", Qt::CaseInsensitive) == 0 ? "true" : "false");
        } else if (type_ == CellType::isoDate) {
            if (!appendIsoDateText(arena_, value, kind_))
                arena_.append(value);
        } else if (type_ == CellType::text) {
            arena_.append(value);
        } else {
            appendNumberText(arena_, value, kind_, date1904_);
        }
        cell.length = arena_.size() - cell.offset;
        if (cell.length > 0)
            cells_.push_back(cell);
    }
    // The cell elements of the plain form that follow in the row, read straight from the scanner's bytes, with the
    // blanks between them; stops at anything else, which the scanner reads. Only the row's own cells are read so:
    // a cell inside another element takes the general path, whose state it may share.
    void readPlainCells(XmlByteScanner &xml) {
        if (xml.depth() != rowDepth_)
            return;
        takePlainElements(xml, readPlainXlsxCell, [this](const XlsxPlainCell &cell) {
            beginCell(cell.reference, cell.type, cell.style);
            const bool isValue = cell.content == XlsxPlainCell::Content::value;
            if (isValue)
                checkCellLength(cell.text);
            const QByteArrayView inlineText = cell.content == XlsxPlainCell::Content::inlineText
                                                  ? plainStringText(cell.text, inlineScratch_)
                                                  : QByteArrayView();
            endCell(isValue ? cell.text : QByteArrayView(), inlineText, cell.content != XlsxPlainCell::Content::none);
            return false;
        });
    }

private:
    static constexpr int kMaxColumns = kSheetColumns;
    int columnKind(int column) const {
        return column >= 0 && size_t(column) < columnKinds_.size() ? columnKinds_[size_t(column)] : 0;
    }

    const QList<char> &formatKinds_;
    const bool date1904_;
    // The format kind of each column's style by its 0-based index; empty while no column has a date or time style,
    // as in most sheets.
    std::vector<char> columnKinds_;
    int columnStyles_ = 0;
    std::vector<RawCell> cells_;
    QByteArray arena_;
    QByteArray inlineScratch_;
    CellType type_ = CellType::number;
    int kind_ = 0;
    size_t rowDepth_ = 0;
};

// Why a scan of a worksheet's rows stopped.
enum class SheetStop { endOfInput, endOfSheetData, byHandler, atSheetData };

// Scans rows from where the scanner stands; `onRow(row, cells, arena)` returns false to stop. With `stopAtSheetData`
// it stops right after a <sheetData> start tag that is not empty, where the rows begin. Cells of the plain form are
// read straight from the bytes; any other element goes through the general scanner and its checks. A cell text longer
// than a cell can hold throws CellTooLong, with the state on that cell.
template <typename OnRow>
SheetStop scanSheetRows(XmlByteScanner &xml, SheetRowState &state, bool &inSheetData, bool stopAtSheetData,
                        OnRow &&onRow) {
    QByteArray value, inlineText;
    bool hasValue = false;
    for (;;) {
        if (state.inRow)
            state.readPlainCells(xml);
        const XmlByteScanner::Token token = xml.next();
        if (token == XmlByteScanner::Token::endOfDocument)
            return SheetStop::endOfInput;
        if (token == XmlByteScanner::Token::startElement) {
            const QByteArrayView name = xml.name();
            if (is(name, "c") && state.inRow) {
                state.beginCell(xml.attribute("r"), xml.attribute("t"), xml.attribute("s"));
                value.resize(0);
                inlineText.resize(0);
                hasValue = false;
            } else if (is(name, "v") && state.inRow) {
                value.resize(0);
                xml.readElementText(value);
                checkCellLength(value);
                hasValue = true;
            } else if (is(name, "is") && state.inRow) {
                inlineText.resize(0);
                plainText(xml, inlineText);
                hasValue = true;
            } else if (is(name, "row") && inSheetData) {
                state.beginRow(xml.attribute("r"), xml.depth());
            } else if (is(name, "col") && !inSheetData) {
                state.addColumnStyle(xml.attribute("min"), xml.attribute("max"), xml.attribute("style"));
            } else if (is(name, "sheetData")) {
                inSheetData = true;
                if (stopAtSheetData && !xml.startedEmpty())
                    return SheetStop::atSheetData;
            } else if (state.inRow) {
                xml.skipElement(); // formulas, extension lists
            }
        } else if (token == XmlByteScanner::Token::endElement) {
            const QByteArrayView name = xml.name();
            if (is(name, "c") && state.inRow) {
                state.endCell(value, inlineText, hasValue);
            } else if (is(name, "row") && state.inRow) {
                state.inRow = false;
                if (!onRow(state.row, state.cells(), state.arena()))
                    return SheetStop::byHandler;
            } else if (is(name, "sheetData")) {
                return SheetStop::endOfSheetData;
            }
        }
    }
}

QString cellTooLongMessage(const QString &sheet, int column, qint64 row) {
    return tooLongMessage(QStringLiteral("Cell ") + xlsxColumnLetters(std::max(column, 0)) + QString::number(row + 1) +
                          QStringLiteral(" of sheet \"") + sheet + QLatin1Char('"'));
}

// Streams the rows of one worksheet part on the calling thread; `onRow(row, cells, arena)` returns false to stop.
// A cell text longer than a cell can hold throws a state ScriptFailure naming the cell.
template <typename OnRow>
void parseSheet(QIODevice &device, const SheetScan &scan, OnRow &&onRow) {
    XmlByteScanner xml(device, scan.part, scan.maxPartBytes);
    SheetRowState state(scan.formatKinds, scan.date1904);
    bool inSheetData = false;
    try {
        scanSheetRows(xml, state, inSheetData, false, onRow);
    } catch (const CellTooLong &) {
        throw XlsxTooLargeFailure(cellTooLongMessage(scan.sheet, state.column, state.row));
    }
}

// A device that gives `prefix` first and then what `rest` gives.
class PrefixedDevice : public QIODevice {
public:
    PrefixedDevice(QByteArray prefix, QIODevice &rest) : prefix_(std::move(prefix)), rest_(rest) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (at_ < prefix_.size()) {
            const qsizetype n = qsizetype(std::min<qint64>(maxSize, prefix_.size() - at_));
            std::memcpy(data, prefix_.constData() + at_, size_t(n));
            at_ += n;
            return n;
        }
        return rest_.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray prefix_;
    qsizetype at_ = 0;
    QIODevice &rest_;
};

// A piece of a worksheet's rows: bytes cut after a row's end tag, and the rows a worker parsed from them.
struct RowChunk {
    QByteArray xml;
    bool last = false;      // runs to the end of the part
    bool oversized = false; // no row ends within the bound: read on one thread from here on
    // Filled by the worker.
    std::vector<RawCell> cells; // offsets into `arena` for inline texts
    QByteArray arena;
    std::vector<std::pair<qint64, size_t>> rows; // row index, end of its cells
    // Rows before the first with a reference are numbered from the chunk's start; the reader adds where it begins.
    qsizetype unnumberedRows = 0;
    SheetStop stop = SheetStop::endOfInput;
    bool clean = false; // ended between rows with every byte read, where the next chunk's parse began
    std::exception_ptr error;
    std::optional<std::pair<int, qint64>> tooLong; // the cell: column, row
    bool tooLongUnnumbered = false;
};

// Parses one chunk as the sequential read would from the same point, between rows inside `open`.
void parseRowChunk(RowChunk &chunk, const SheetScan &scan, const std::vector<std::string> &open,
                   const SheetRowState &head, const std::atomic<bool> &stop) {
    QBuffer device;
    device.setData(chunk.xml);
    device.open(QIODevice::ReadOnly);
    XmlByteScanner xml(device, scan.part, -1, open);
    SheetRowState state(scan.formatKinds, scan.date1904);
    state.takeColumnStyles(head);
    bool inSheetData = true;
    try {
        chunk.stop = scanSheetRows(xml, state, inSheetData, false,
                                   [&](qint64 row, const std::vector<RawCell> &raw, const QByteArray &arena) {
                                       const qsizetype base = chunk.arena.size();
                                       chunk.arena.append(arena);
                                       for (RawCell cell : raw) {
                                           cell.offset += base;
                                           chunk.cells.push_back(cell);
                                       }
                                       chunk.rows.emplace_back(row, chunk.cells.size());
                                       if (!state.numbered)
                                           ++chunk.unnumberedRows;
                                       return !stop.load(std::memory_order_relaxed);
                                   });
        chunk.clean =
            chunk.stop == SheetStop::endOfInput && xml.depth() == open.size() && !state.inRow && xml.consumedAll();
    } catch (const CellTooLong &) {
        chunk.tooLong = {std::max(state.column, 0), state.row};
        chunk.tooLongUnnumbered = !state.numbered;
    } catch (...) {
        chunk.error = std::current_exception();
    }
}

// Cuts the bytes of the rows, as the device inflates them, into chunks that end right after the first row end tag
// at or past `target` bytes; the rest of the part is the last chunk. Past the part's bound it throws as the scanner
// does.
class RowCutter {
public:
    RowCutter(QIODevice &device, QByteArray start, qint64 readBefore, const SheetScan &scan, QByteArray rowEnd,
              qsizetype target)
        : device_(device), pending_(std::move(start)), total_(readBefore), scan_(scan), rowEnd_(std::move(rowEnd)),
          target_(std::max<qsizetype>(target, 1)) {}

    QByteArray takePending() { return std::exchange(pending_, QByteArray()); }
    // What the device gave, the bytes before the rows included.
    qint64 total() const { return total_; }

    // The next chunk; none at the end of the part.
    std::shared_ptr<RowChunk> next() {
        qsizetype searched = 0; // where a row end may still start in what is read
        for (;;) {
            if (pending_.size() >= target_ || ended_) {
                const qsizetype from =
                    std::max(searched, std::min(target_, pending_.size()) - qsizetype(rowEnd_.size()));
                const qsizetype at = QByteArrayView(pending_).indexOf(QByteArrayView(rowEnd_), from);
                auto chunk = std::make_shared<RowChunk>();
                if (at >= 0) {
                    const qsizetype cut = at + rowEnd_.size();
                    chunk->xml = std::move(pending_);
                    pending_ = chunk->xml.sliced(cut);
                    chunk->xml.truncate(cut);
                    return chunk;
                }
                if (ended_) {
                    if (pending_.isEmpty())
                        return nullptr;
                    chunk->xml = std::exchange(pending_, QByteArray());
                    chunk->last = true;
                    return chunk;
                }
                if (pending_.size() > kMostChunkBytes) {
                    chunk->xml = std::exchange(pending_, QByteArray());
                    chunk->oversized = true;
                    return chunk;
                }
                searched = std::max<qsizetype>(pending_.size() - rowEnd_.size() + 1, 0);
            }
            read(std::max(target_ - pending_.size(), kReadBytes));
        }
    }

private:
    // A row longer than this is rare enough to be read on one thread, so a chunk never grows past it.
    static constexpr qsizetype kMostChunkBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kReadBytes = 64 * 1024;

    void read(qsizetype bytes) {
        const qsizetype old = pending_.size();
        pending_.resize(old + bytes);
        const qint64 got = device_.read(pending_.data() + old, bytes);
        pending_.resize(old + qsizetype(std::max<qint64>(got, 0)));
        if (got < 0)
            throw xlsxPartParseFailure(scan_.part, QStringLiteral("the part is damaged"));
        ended_ = got == 0;
        total_ += std::max<qint64>(got, 0);
        if (scan_.maxPartBytes >= 0 && total_ > scan_.maxPartBytes)
            throwXlsxPartInflatedPast(scan_.part, scan_.maxPartBytes);
    }

    QIODevice &device_;
    QByteArray pending_;
    qint64 total_;
    const SheetScan &scan_;
    const QByteArray rowEnd_;
    const qsizetype target_;
    bool ended_ = false;
};

// The chunks of a worksheet's rows in flight: a thread cuts them from the inflated bytes, `workers` threads parse
// them, and the reader takes them in their order, at most `mostInFlight` ahead of it.
class RowChunkPipeline {
public:
    using Parse = std::function<void(RowChunk &, const std::atomic<bool> &stop)>;
    RowChunkPipeline(RowCutter &cutter, int workers, size_t mostInFlight, Parse parse)
        : cutter_(cutter), most_(std::max<size_t>(mostInFlight, 1)), parse_(std::move(parse)) {
        cutting_ = std::thread([this] { cut(); });
        for (int i = 0; i < std::max(workers, 1); ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~RowChunkPipeline() { stop(); }
    RowChunkPipeline(const RowChunkPipeline &) = delete;
    RowChunkPipeline &operator=(const RowChunkPipeline &) = delete;

    // The next chunk in order once it is parsed (one that was not cut, or is read on one thread, at once); none
    // after the last.
    std::shared_ptr<RowChunk> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return (!ordered_.empty() && parsed_.count(ordered_.front().get())) || (ordered_.empty() && cutEnded_);
        });
        if (ordered_.empty())
            return nullptr;
        std::shared_ptr<RowChunk> chunk = std::move(ordered_.front());
        ordered_.pop_front();
        parsed_.erase(chunk.get());
        changed_.notify_all();
        return chunk;
    }
    // Stops cutting and parsing; gives the bytes cut and not taken yet, and those read and not cut, in order.
    QByteArray stopAndTakeRest() {
        stop();
        QByteArray rest;
        for (const std::shared_ptr<RowChunk> &chunk : ordered_)
            rest.append(chunk->xml);
        rest.append(cutter_.takePending());
        return rest;
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            stopped_ = true;
            stopParsing_ = true;
        }
        changed_.notify_all();
        cutting_.join();
        for (std::thread &worker : workers_)
            worker.join();
    }
    void cut() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || ordered_.size() < most_; });
                if (stopped_)
                    return;
            }
            std::shared_ptr<RowChunk> chunk;
            bool parseHere = true;
            try {
                chunk = cutter_.next();
            } catch (...) {
                chunk = std::make_shared<RowChunk>();
                chunk->error = std::current_exception(); // after the rows before it, as a sequential read fails
                parseHere = false;
            }
            std::lock_guard lock(mutex_);
            if (!chunk || chunk->oversized || !parseHere) {
                if (chunk) {
                    ordered_.push_back(chunk);
                    parsed_.insert(chunk.get());
                }
                cutEnded_ = true;
                changed_.notify_all();
                return;
            }
            ordered_.push_back(chunk);
            toParse_.push_back(chunk);
            changed_.notify_all();
        }
    }
    void work() {
        for (;;) {
            std::shared_ptr<RowChunk> chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || !toParse_.empty(); });
                if (stopped_)
                    return;
                chunk = std::move(toParse_.front());
                toParse_.pop_front();
            }
            parse_(*chunk, stopParsing_);
            std::lock_guard lock(mutex_);
            parsed_.insert(chunk.get());
            changed_.notify_all();
        }
    }

    RowCutter &cutter_;
    const size_t most_;
    Parse parse_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<RowChunk>> ordered_, toParse_;
    std::set<const RowChunk *> parsed_;
    bool cutEnded_ = false, stopped_ = false;
    std::atomic<bool> stopParsing_{false};
    std::thread cutting_;
    std::vector<std::thread> workers_;
};

} // namespace

int XlsxRowReading::defaultWorkers() { return std::clamp(availableCpuCount() / 2, 1, 4); }

namespace {

// The rows of a worksheet part parsed on worker threads, handed to `deliver(row, cells, arena)` in order on the
// calling thread. The part is read as one stream up to its <sheetData>; the rows after it are cut into chunks at row
// ends, a few in flight, and each is parsed as a sequential read would parse it from there. A chunk whose parse does
// not end between rows shows that its cut was not one (a row end inside a comment, say): from it on the rest is read
// on this thread, so the rows, their numbers and the failures stay those of a sequential read.
template <typename Deliver>
void parseSheetInChunks(QIODevice &device, const SheetScan &scan, const XlsxRowReading &reading, Deliver &&deliver) {
    XmlByteScanner head(device, scan.part, scan.maxPartBytes);
    SheetRowState state(scan.formatKinds, scan.date1904);
    bool inSheetData = false;
    try {
        if (scanSheetRows(head, state, inSheetData, true, deliver) != SheetStop::atSheetData)
            return;
    } catch (const CellTooLong &) {
        throw XlsxTooLargeFailure(cellTooLongMessage(scan.sheet, state.column, state.row));
    }
    const std::vector<std::string> open = head.openElements();
    const std::string &sheetData = open.back();
    const QByteArray rowEnd = QByteArray("</") +
                              QByteArray(sheetData.data(), qsizetype(sheetData.size() - std::strlen("sheetData"))) +
                              QByteArray("row>");
    RowCutter cutter(device, head.ahead().toByteArray(), head.bytesRead(), scan, rowEnd, reading.chunkBytes);
    qint64 lastRow = state.row;
    const auto deliverChunk = [&](const RowChunk &chunk) {
        size_t from = 0;
        const qint64 offset = lastRow + 1;
        for (size_t r = 0; r < chunk.rows.size(); ++r) {
            const auto &[index, end] = chunk.rows[r];
            lastRow = qsizetype(r) < chunk.unnumberedRows ? index + offset : index;
            if (!deliver(lastRow, std::span<const RawCell>(chunk.cells.data() + from, end - from), chunk.arena))
                return false;
            from = end;
        }
        return true;
    };
    RowChunkPipeline pipeline(
        cutter, reading.workers, size_t(2 * reading.workers + 2),
        [&](RowChunk &chunk, const std::atomic<bool> &stop) { parseRowChunk(chunk, scan, open, state, stop); });
    std::shared_ptr<RowChunk> front;
    for (;;) {
        front = pipeline.next();
        if (!front)
            return;
        if (front->oversized)
            break;
        if (front->error) {
            if (!deliverChunk(*front))
                return;
            std::rethrow_exception(front->error);
        }
        if (front->tooLong) {
            if (!deliverChunk(*front))
                return;
            const qint64 row =
                front->tooLongUnnumbered ? front->tooLong->second + state.row + 1 : front->tooLong->second;
            throw XlsxTooLargeFailure(cellTooLongMessage(scan.sheet, front->tooLong->first, row));
        }
        if (front->stop == SheetStop::endOfInput && !front->clean && !front->last)
            break; // not cut between rows
        if (!deliverChunk(*front) || front->stop != SheetStop::endOfInput || front->last)
            return;
        state.row = lastRow;
    }
    // From the first chunk not read in parallel on, one scan reads the rest, the chunks cut already first.
    QByteArray held = front->xml + pipeline.stopAndTakeRest();
    const qint64 before = cutter.total() - held.size();
    PrefixedDevice rest(std::move(held), device);
    XmlByteScanner xml(rest, scan.part, scan.maxPartBytes < 0 ? -1 : scan.maxPartBytes - before, open);
    SheetRowState tail(scan.formatKinds, scan.date1904);
    tail.takeColumnStyles(state);
    tail.row = lastRow;
    try {
        scanSheetRows(xml, tail, inSheetData, false, deliver);
    } catch (const CellTooLong &) {
        throw XlsxTooLargeFailure(cellTooLongMessage(scan.sheet, tail.column, tail.row));
    }
}

} // namespace

QByteArray decodeXlsxTextEscapes(QByteArrayView utf8) {
    if (utf8.indexOf("_x") < 0)
        return utf8.toByteArray();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        const int unit = escapedUnitAt(utf8, i);
        if (unit < 0) {
            out.append(utf8[i++]);
            continue;
        }
        char16_t units[2] = {char16_t(unit), 0};
        qsizetype used = 7;
        if (QChar::isHighSurrogate(char32_t(unit))) {
            const int low = escapedUnitAt(utf8, i + 7);
            if (low < 0 || !QChar::isLowSurrogate(char32_t(low))) {
                out.append(utf8[i++]);
                continue;
            }
            units[1] = char16_t(low);
            used = 14;
        } else if (QChar::isLowSurrogate(char32_t(unit))) {
            out.append(utf8[i++]);
            continue;
        }
        out.append(QStringView(units, units[1] ? 2 : 1).toUtf8());
        i += used;
    }
    return out;
}

int xlsxColumnIndexFromLetters(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3)
        return -1;
    int index = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            return -1;
        index = index * 26 + (u - 'A' + 1);
    }
    return index - 1;
}

QString xlsxNumberDisplayText(double x) {
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double r = std::round(x);
    if (std::fabs(x - r) <= 1e-12 * std::max(std::fabs(x), 1.0) && std::fabs(r) < 9.2e18)
        return QString::number(static_cast<qint64>(r));
    const double y = QString::number(x, 'g', 15).toDouble();
    if (std::fabs(y) >= 1e-6)
        return QString::number(y, 'f', QLocale::FloatingPointShortest);
    QString text = QString::number(y, 'e', QLocale::FloatingPointShortest);
    // "1e-07" as "1e-7"
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.front() == QLatin1Char('0'))
            exponent.remove(0, 1);
        text = text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

std::optional<QString> xlsxSerialDisplayText(double serial, int kind, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    if (kind == 4) {
        // An elapsed time counts its hours past a day: 1.25 days are "30:00:00".
        const qint64 seconds = std::llround(serial * 86400.0);
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    qint64 days = static_cast<qint64>(std::floor(serial));
    // A time of day shows whole seconds; a date-time keeps its milliseconds.
    const double fraction = serial - static_cast<double>(days);
    qint64 ms = kind == 2 ? std::llround(fraction * 86400.0) * 1000 : std::llround(fraction * 86400000.0);
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(ms));
    const QString timeText = time.toString(ms % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    if (kind == 2)
        return timeText;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        if (days < 1)
            return std::nullopt; // the 1900 system's day 0 is no calendar day
        // The 1900 system counts a 29 February 1900 that never was: days before it start a day later.
        date = days < 61 ? QDate(1899, 12, 31).addDays(days == 60 ? 59 : days) : QDate(1899, 12, 30).addDays(days);
    }
    if (!date.isValid())
        return std::nullopt;
    const QString dateText = date.toString(Qt::ISODate);
    return kind == 1 ? dateText : dateText + QLatin1Char(' ') + timeText;
}

int xlsxNumberFormatKind(const QString &formatCode) {
    QString section;
    bool quoted = false;
    for (qsizetype i = 0; i < formatCode.size(); ++i) {
        const QChar c = formatCode[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is shown as it stands
            continue;
        }
        section.append(c.toLower());
    }
    bool elapsed = false;
    QString plain;
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (section[i] == QLatin1Char('[')) {
            const qsizetype end = section.indexOf(QLatin1Char(']'), i);
            const QString inner = section.mid(i + 1, end < 0 ? -1 : end - i - 1);
            // "[h]", "[mm]", "[ss]": elapsed time; any other bracket (a colour such as "[Magenta]", a locale, a
            // condition) says nothing about the kind.
            if (!inner.isEmpty() && QStringLiteral("hms").contains(inner.front()) &&
                inner.count(inner.front()) == inner.size())
                elapsed = true;
            i = end < 0 ? section.size() : end;
            continue;
        }
        plain.append(section[i]);
    }
    if (plain == QLatin1String("general"))
        return 0;
    plain.remove(QStringLiteral("am/pm")).remove(QStringLiteral("a/p"));
    const bool hasDate = plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'));
    const bool hasTime = elapsed || plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
    const bool hasM = plain.contains(QLatin1Char('m'));
    if (hasDate && hasTime)
        return 3;
    if (hasDate || (hasM && !hasTime))
        return 1;
    if (elapsed)
        return 4;
    return hasTime ? 2 : 0;
}

namespace {

int builtInFormatKind(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return 1;
    if (id == 46) // [h]:mm:ss
        return 4;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return 2;
    return id == 22 ? 3 : 0;
}

} // namespace

XlsxPackageMap readXlsxPackageMap(const QByteArray &relationships, const QByteArray &workbook) {
    XlsxPackageMap map;
    QHash<QString, QString> targets, types;
    {
        QXmlStreamReader xml(relationships);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QString id = attribute(a, u"Id").toString();
            const QString type = attribute(a, u"Type").toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString target = resolveTarget(attribute(a, u"Target").toString(), QStringLiteral("xl"));
            if (id.isEmpty() || target.isEmpty())
                continue;
            targets.insert(id, target);
            types.insert(id, type);
            if (type.endsWith(QLatin1String("/sharedStrings")))
                map.sharedStringsPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                map.stylesPart = target;
        }
        checkXml(xml, QStringLiteral("workbook.xml.rels"));
    }
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"workbookPr") {
            const QStringView flag = attribute(a, u"date1904");
            map.date1904 = flag == u"1" || flag.compare(u"true", Qt::CaseInsensitive) == 0;
        } else if (xml.name() == u"sheet") {
            const QString name = attribute(a, u"name").toString();
            const QString id = attribute(a, u"id").toString();
            // Chart sheets and dialog sheets have other relationship types.
            if (name.isEmpty() || id.isEmpty() || !types.value(id).endsWith(QLatin1String("/worksheet")) ||
                targets.value(id).isEmpty())
                continue;
            map.sheetNames.append(name);
            map.sheetParts.append(targets.value(id));
        }
    }
    checkXml(xml, QStringLiteral("workbook.xml"));
    return map;
}

XlsxWorkbookStream::XlsxWorkbookStream() = default;
XlsxWorkbookStream::~XlsxWorkbookStream() {
    zip_.reset(); // before its device
}

std::unique_ptr<XlsxWorkbookStream> XlsxWorkbookStream::openFile(const QString &path) {
    std::unique_ptr<XlsxWorkbookStream> stream(new XlsxWorkbookStream);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw ScriptFailure(ScriptFailure::Kind::state,
                            QStringLiteral("The workbook cannot be opened: ") + file->errorString());
    stream->source_ = std::move(file);
    stream->openPackage(path);
    return stream;
}

std::unique_ptr<XlsxWorkbookStream> XlsxWorkbookStream::openBytes(const QByteArray &bytes) {
    std::unique_ptr<XlsxWorkbookStream> stream(new XlsxWorkbookStream);
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    stream->source_ = std::move(buffer);
    stream->openPackage(QStringLiteral("the workbook"));
    return stream;
}

std::unique_ptr<QIODevice> XlsxWorkbookStream::openPart(const QString &path) {
    const QString wanted = normalizedEntryKey(path);
    QString actual;
    for (bool more = zip_->goToFirstFile(); more; more = zip_->goToNextFile()) {
        QString name = zip_->getCurrentFileName();
        if (name.replace(QLatin1Char('\\'), QLatin1Char('/')) == path) {
            actual = zip_->getCurrentFileName();
            break;
        }
        if (actual.isEmpty() && normalizedEntryKey(name) == wanted)
            actual = zip_->getCurrentFileName();
    }
    if (actual.isEmpty() || !zip_->setCurrentFile(actual, QuaZip::csSensitive))
        return nullptr;
    auto file = std::make_unique<QuaZipFile>(zip_.get());
    if (!file->open(QIODevice::ReadOnly))
        throw notAWorkbook(path + QStringLiteral(" cannot be read"));
    return file;
}

std::optional<QByteArray> XlsxWorkbookStream::partBytes(const QString &path) {
    std::unique_ptr<QIODevice> part = openPart(path);
    if (!part)
        return std::nullopt;
    auto *file = static_cast<QuaZipFile *>(part.get());
    QByteArray bytes = readXlsxPartBounded(*part, path, maxPartBytes_, file->usize());
    file->close();
    if (file->getZipError() != UNZ_OK)
        throw notAWorkbook(path + QStringLiteral(" is damaged"));
    return bytes;
}

std::optional<qint64> XlsxWorkbookStream::inflatePart(const QString &path) {
    std::unique_ptr<QIODevice> part = openPart(path);
    if (!part)
        return std::nullopt;
    const qint64 size = inflateXlsxPartBounded(*part, path, maxPartBytes_);
    auto *file = static_cast<QuaZipFile *>(part.get());
    file->close();
    if (file->getZipError() != UNZ_OK)
        throw notAWorkbook(path + QStringLiteral(" is damaged"));
    return size;
}

void XlsxWorkbookStream::openPackage(const QString &what) {
    maxPartBytes_ = xlsxPartInflationLimit(source_->size());
    zip_ = std::make_unique<QuaZip>(source_.get());
    if (!zip_->open(QuaZip::mdUnzip))
        throw notAWorkbook(what + QStringLiteral(" is not a zip package"));
    const std::optional<QByteArray> rels = partBytes(QStringLiteral("xl/_rels/workbook.xml.rels"));
    const std::optional<QByteArray> workbook = partBytes(QStringLiteral("xl/workbook.xml"));
    if (!workbook)
        throw notAWorkbook(QStringLiteral("Missing zip entry: xl/workbook.xml"));
    if (!rels)
        throw notAWorkbook(QStringLiteral("Missing zip entry: xl/_rels/workbook.xml.rels"));

    XlsxPackageMap map = readXlsxPackageMap(*rels, *workbook);
    sheetNames_ = std::move(map.sheetNames);
    sheetParts_ = std::move(map.sheetParts);
    sharedStringsPart_ = map.sharedStringsPart;
    stylesPart_ = map.stylesPart;
    date1904_ = map.date1904;
    if (sharedStringsPart_.isEmpty())
        sharedStringsPart_ = QStringLiteral("xl/sharedStrings.xml");
    if (stylesPart_.isEmpty())
        stylesPart_ = QStringLiteral("xl/styles.xml");
    readStyles();
}

void XlsxWorkbookStream::readStyles() {
    const std::optional<QByteArray> styles = partBytes(stylesPart_);
    if (!styles)
        return;
    QHash<int, int> customKinds;
    QXmlStreamReader xml(*styles);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"numFmt") {
            customKinds.insert(attribute(a, u"numFmtId").toInt(),
                               xlsxNumberFormatKind(attribute(a, u"formatCode").toString()));
        } else if (xml.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (xml.name() == u"xf" && inCellXfs) {
            const int id = attribute(a, u"numFmtId").toInt();
            formatKinds_.append(
                static_cast<char>(customKinds.contains(id) ? customKinds.value(id) : builtInFormatKind(id)));
        }
    }
    checkXml(xml, stylesPart_);
}

void XlsxWorkbookStream::readSharedStrings(qint64 upTo) {
    if (sharedStringsRead_ == -1 || (upTo >= 0 && sharedStringsRead_ >= upTo))
        return;
    sharedText_.clear();
    sharedEnds_.clear();
    std::unique_ptr<QIODevice> part = openPart(sharedStringsPart_);
    if (!part)
        part = openPart(QStringLiteral("xl/sharedStrings.xml"));
    sharedStringsRead_ = -2; // until this read succeeds
    if (!part) {
        sharedStringsRead_ = -1;
        return;
    }
    // Read whole, the part is inflated on a thread of its own while this one scans it, as a worksheet is.
    if (upTo < 0)
        part = std::make_unique<ReadAheadDevice>(std::move(part));
    XmlByteScanner xml(*part, sharedStringsPart_, maxPartBytes_);
    QByteArray text;
    // Keeps one item; true once the items asked for are read.
    const auto keep = [&](QByteArrayView item) {
        sharedText_.append(item);
        sharedEnds_.append(sharedText_.size());
        return upTo >= 0 && sharedEnds_.size() > upTo;
    };
    try {
        for (;;) {
            // Items of the plain form straight from the bytes, any other through the scanner.
            if (takePlainElements(xml, readPlainXlsxSharedString, [&](const XlsxPlainSharedString &item) {
                    return keep(plainStringText(item.text, text));
                })) {
                sharedStringsRead_ = upTo;
                return;
            }
            const XmlByteScanner::Token token = xml.next();
            if (token == XmlByteScanner::Token::endOfDocument)
                break;
            if (token != XmlByteScanner::Token::startElement || xml.name() != "si")
                continue;
            text.resize(0);
            plainText(xml, text);
            if (keep(text)) {
                sharedStringsRead_ = upTo;
                return;
            }
        }
    } catch (const CellTooLong &) {
        throw XlsxTooLargeFailure(
            tooLongMessage(QStringLiteral("Shared string %1 of the workbook").arg(sharedEnds_.size())));
    }
    sharedStringsRead_ = -1;
}

QByteArrayView XlsxWorkbookStream::sharedString(qint64 index) const {
    if (index < 0 || index >= sharedEnds_.size())
        return {};
    const qsizetype begin = index == 0 ? 0 : sharedEnds_[index - 1];
    return QByteArrayView(sharedText_).sliced(begin, sharedEnds_[index] - begin);
}

std::optional<QString> XlsxWorkbookStream::findSheet(const QString &name) const {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &sheet : sheetNames_)
            if (sheet.compare(name, cs) == 0)
                return sheet;
    return std::nullopt;
}

void XlsxWorkbookStream::readRows(const QString &sheetName, const RowHandler &onRow, qint64 sharedStringsUpTo,
                                  const XlsxRowReading &reading) {
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return;
    readSharedStrings(sharedStringsUpTo);
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return;
    // A read of the whole sheet inflates it on a thread of its own while this one scans it. The zip is not touched
    // here until that reading stops, with the end of this call.
    std::optional<ReadAheadDevice> ahead;
    QIODevice *inflated = part.get();
    if (reading.inflateAhead) {
        ahead.emplace(std::move(part));
        inflated = &*ahead;
    }
    QList<XlsxRowCell> cells;
    const auto deliver = [&](qint64 row, std::span<const RawCell> raw, const QByteArray &arena) {
        // Written in place, as many as the row may have, then cut to those kept: an append per cell cost more than
        // the rest of the cell's way to the row.
        cells.resize(qsizetype(raw.size()));
        XlsxRowCell *out = cells.data();
        for (const RawCell &cell : raw) {
            const QByteArrayView text =
                cell.shared < 0 ? QByteArrayView(arena).sliced(cell.offset, cell.length) : sharedString(cell.shared);
            if (!text.isEmpty())
                *out++ = {cell.column, text};
        }
        cells.resize(out - cells.constData());
        // Rows counted on from the chunk they began in are known here only.
        if (row >= kSheetRows && !cells.isEmpty())
            throw CellOutsideSheet{xlsxColumnLetters(cells.front().column) + QString::number(row + 1)};
        return onRow(row, cells);
    };
    const SheetScan scan{sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_};
    refusingCellsOutside(scan.sheet, [&] {
        if (reading.workers > 0)
            parseSheetInChunks(*inflated, scan, reading, deliver);
        else
            parseSheet(*inflated, scan, deliver);
    });
}

QList<QStringList> XlsxWorkbookStream::previewGrid(const QString &sheetName, int maxRows) {
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return {};
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return {};
    struct KeptCell {
        int column;
        QString text;
        qint64 shared;
    };
    QList<QPair<qint64, QList<KeptCell>>> kept;
    qint64 highestShared = -1;
    int elements = 0;
    refusingCellsOutside(sheetNames_[index], [&] {
        parseSheet(*part, {sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_},
                   [&](qint64 row, const std::vector<RawCell> &raw, const QByteArray &arena) {
                       if (row >= maxRows)
                           return false;
                       QList<KeptCell> cells;
                       for (const RawCell &cell : raw)
                           cells.append({cell.column,
                                         QString::fromUtf8(QByteArrayView(arena).sliced(cell.offset, cell.length)),
                                         cell.shared});
                       kept.append({row, cells});
                       for (const RawCell &cell : raw)
                           highestShared = std::max(highestShared, cell.shared);
                       return ++elements < maxRows;
                   });
    });
    part.reset();
    if (highestShared >= 0)
        readSharedStrings(highestShared);
    QList<QStringList> grid;
    for (const auto &[row, raw] : kept) {
        while (grid.size() <= row)
            grid.append(QStringList());
        QStringList &cells = grid[row];
        for (const KeptCell &cell : raw) {
            const QString text = cell.shared < 0 ? cell.text : QString::fromUtf8(sharedString(cell.shared));
            if (text.isEmpty())
                continue;
            while (cells.size() <= cell.column)
                cells.append(QString());
            cells[cell.column] = text;
        }
    }
    return grid;
}

qint64 XlsxWorkbookStream::sheetRowCount(const QString &sheetName) {
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return 0;
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return 0;
    qint64 rows = 0;
    parseSheet(*part, {sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_},
               [&](qint64 row, const std::vector<RawCell> &, const QByteArray &) {
                   rows = std::max(rows, row + 1);
                   return true;
               });
    return rows;
}

} // namespace kto
