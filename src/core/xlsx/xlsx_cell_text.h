#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstring>
#include <optional>
#include <type_traits>

namespace kto {

// Spreadsheet letters of a 0-based column (0 "A", 16383 "XFD") and back; the parse gives -1 for text that is
// not one to three letters.
int xlsxColumnIndexFromLetters(QStringView letters);
// A cell text as the workbook format defines it: each "_xHHHH_" escape stands for the UTF-16 unit HHHH,
// read left to right, so "_x005F_x0000_" is "_x0000_". A lone surrogate escape stays as written.
QByteArray decodeXlsxTextEscapes(QByteArrayView utf8);

// A number as the import shows it: a whole value without a decimal point, otherwise the shortest text that
// reads back to the value rounded to 15 significant digits; tiny magnitudes in exponent form (1e-7).
QString xlsxNumberDisplayText(double value);
// A serial day number of the workbook's date system as ISO text: "yyyy-MM-dd" (kind 1), "HH:mm:ss" to the
// nearest second (2) or "yyyy-MM-dd HH:mm:ss" (3) with milliseconds when there are any; an elapsed time (4) as
// hours that go past 24, minutes and seconds ("30:00:00"); none outside the calendar.
std::optional<QString> xlsxSerialDisplayText(double serial, int kind, bool date1904);
// 0 plain, 1 date, 2 time, 3 date-time, 4 elapsed time ("[h]:mm") for a number format code.
int xlsxNumberFormatKind(const QString &formatCode);

// A number cell as shown: its own digits where the display rule would write them so, else the rule's text.
void appendXlsxNumberText(QByteArray &out, QByteArrayView value, int kind, bool date1904);
// A date cell written as ISO 8601 text ("2024-02-29", "2024-01-31T13:45:30.000Z") as the display rule shows the serial
// of the same moment under the cell's format kind; without a date or time format, a moment at midnight shows its date
// alone. False for other forms (a time alone, an offset other than "Z"), which are shown as written.
bool appendXlsxIsoDateText(QByteArray &out, QByteArrayView value, int kind);

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the bytes are exactly the literal: the names a worksheet's reader compares are a few bytes long.
template <size_t N>
bool bytesAre(QByteArrayView bytes, const char (&literal)[N]) {
    return bytes.size() == qsizetype(N - 1) && std::memcmp(bytes.data(), literal, N - 1) == 0;
}

// A whole number as QByteArray reads it (blanks around it allowed); plain digits, by far the most common,
// without the copy that reading needs.
template <typename Whole>
Whole xlsxWholeNumber(QByteArrayView text, bool *ok = nullptr) {
    if (!text.isEmpty() && text.size() <= 9) {
        Whole n = 0;
        qsizetype i = 0;
        for (; i < text.size() && isAsciiDigit(text[i]); ++i)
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

} // namespace kto
