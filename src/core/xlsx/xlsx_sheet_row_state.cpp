#include "xlsx/xlsx_sheet_row_state.h"

#include "xlsx/xlsx_cell_text.h"
#include "xlsx/xlsx_plain_cell.h"
#include "xlsx/xlsx_workbook_reader.h"

#include <algorithm>

namespace kto {

namespace {

// A cell holds at most this many characters (UTF-16 units), so a longer text is no cell's.
constexpr qsizetype kMaxCellChars = 32767;

qsizetype utf16Length(QByteArrayView utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1;
    }
    return units;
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
        index = std::min<qint64>(index * 26 + (upper - 'A' + 1), kXlsxSheetColumns + 1);
    }
    return letters == 0 || letters == ref.size() || ref[letters] < '0' || ref[letters] > '9' ? -1 : int(index - 1);
}

XlsxCellType cellTypeOf(QByteArrayView type) {
    if (bytesAre(type, "s"))
        return XlsxCellType::shared;
    if (bytesAre(type, "inlineStr"))
        return XlsxCellType::inlineString;
    if (bytesAre(type, "b"))
        return XlsxCellType::boolean;
    if (bytesAre(type, "d"))
        return XlsxCellType::isoDate;
    if (bytesAre(type, "str") || bytesAre(type, "e"))
        return XlsxCellType::text;
    return XlsxCellType::number;
}

} // namespace

void checkXlsxCellLength(QByteArrayView utf8) {
    // Four UTF-8 bytes never make more than two units: short texts need no count.
    if (utf8.size() > kMaxCellChars && utf16Length(utf8) > kMaxCellChars)
        throw XlsxCellTooLong{};
}

QString xlsxTooLongMessage(const QString &what) {
    return what + QStringLiteral(" holds more than 32,767 characters, more than a workbook cell can hold; the file "
                                 "may be damaged.");
}

void readXlsxPlainText(XmlByteScanner &xml, QByteArray &out) {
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
                checkXlsxCellLength(out);
            } else
                ++depth;
            break;
        case XmlByteScanner::Token::endElement: --depth; break;
        case XmlByteScanner::Token::text: break;
        case XmlByteScanner::Token::endOfDocument: return;
        }
    }
}

QByteArrayView xlsxPlainStringText(QByteArrayView raw, QByteArray &scratch) {
    if (raw.indexOf("_x") >= 0) {
        scratch = decodeXlsxTextEscapes(raw);
        raw = scratch;
    }
    checkXlsxCellLength(raw);
    return raw;
}

void XlsxSheetRowState::beginRow(QByteArrayView reference, size_t depth) {
    rowDepth_ = depth;
    bool ok = false;
    const qint64 number = xlsxWholeNumber<qint64>(reference, &ok);
    row = ok && number > 0 ? number - 1 : row + 1;
    numbered = numbered || (ok && number > 0);
    column = -1;
    cells_.clear();
    arena_.resize(0);
    inRow = true;
}

void XlsxSheetRowState::beginCell(QByteArrayView reference, QByteArrayView type, QByteArrayView style) {
    const int parsed = columnFromReference(reference);
    column = parsed >= 0 ? parsed : column + 1;
    if (column >= kXlsxSheetColumns || row >= kXlsxSheetRows)
        throw XlsxCellOutsideSheet{parsed >= 0 ? QString::fromUtf8(reference.trimmed())
                                               : xlsxColumnLetters(column) + QString::number(row + 1)};
    type_ = cellTypeOf(type);
    formula_ = false;
    kind_ = style.isEmpty() ? columnKind(column) : formatKinds_.value(xlsxWholeNumber<int>(style), 0);
}

void XlsxSheetRowState::addColumnStyle(QByteArrayView min, QByteArrayView max, QByteArrayView style) {
    bool firstOk = false, lastOk = false;
    const int first = xlsxWholeNumber<int>(min, &firstOk), last = xlsxWholeNumber<int>(max, &lastOk);
    const char kind = style.isEmpty() ? char(0) : formatKinds_.value(xlsxWholeNumber<int>(style), 0);
    const int end = std::min(last, kMaxColumns);
    // A sheet has as many <col> elements as columns at most: a part that has more gets no more of them.
    if (!firstOk || !lastOk || first < 1 || end < first || kind == 0 || ++columnStyles_ > kMaxColumns)
        return;
    if (columnKinds_.empty())
        columnKinds_.assign(kMaxColumns, 0);
    std::fill(columnKinds_.begin() + (first - 1), columnKinds_.begin() + end, kind);
}

void XlsxSheetRowState::endCell(QByteArrayView value, QByteArrayView inlineText, bool hasValue) {
    XlsxRawCell cell;
    cell.column = column;
    cell.offset = arena_.size();
    // Spreadsheet libraries write a formula they did not calculate with an empty <v></v>; only a text result can
    // be empty, so for any other type that is no stored result either.
    const bool noResult = !hasValue || (formula_ && type_ != XlsxCellType::text &&
                                        type_ != XlsxCellType::inlineString && value.trimmed().isEmpty());
    if (noResult) {
        // The workbook was saved without calculating it: there is nothing to import, but the import says so.
        if (formula_) {
            cell.formulaWithoutResult = true;
            cells_.push_back(cell);
        }
        return;
    }
    if (type_ == XlsxCellType::shared) {
        bool ok = false;
        cell.shared = xlsxWholeNumber<qint64>(value, &ok);
        if (!ok || cell.shared < 0) {
            if (value.trimmed().isEmpty())
                return;
            // Not left out: the sheet's reader refuses it, as it does an index past the workbook's strings.
            arena_.append(value.trimmed());
            cell.length = arena_.size() - cell.offset;
            cell.shared = kXlsxUnreadableSharedIndex;
        }
        cells_.push_back(cell);
        return;
    }
    if (type_ == XlsxCellType::inlineString) {
        // Some writers put an inline string's text in <v> and write no <is>.
        if (inlineText.isEmpty() && value.contains("_x"))
            arena_.append(decodeXlsxTextEscapes(value));
        else
            arena_.append(inlineText.isEmpty() ? value : inlineText);
    } else if (type_ == XlsxCellType::boolean) {
        const QByteArrayView v = value.trimmed();
        if (!v.isEmpty())
            arena_.append(v == "1" || v.compare("true", Qt::CaseInsensitive) == 0 ? "true" : "false");
    } else if (type_ == XlsxCellType::isoDate) {
        if (!appendXlsxIsoDateText(arena_, value, kind_))
            arena_.append(value);
    } else if (type_ == XlsxCellType::text) {
        arena_.append(value);
    } else {
        appendXlsxNumberText(arena_, value, kind_, date1904_);
    }
    cell.length = arena_.size() - cell.offset;
    if (cell.length > 0)
        cells_.push_back(cell);
}

void XlsxSheetRowState::readPlainCells(XmlByteScanner &xml) {
    if (xml.depth() != rowDepth_)
        return;
    takePlainXmlElements(xml, readPlainXlsxCell, [this](const XlsxPlainCell &cell) {
        beginCell(cell.reference, cell.type, cell.style);
        if (cell.formula)
            noteFormula();
        const bool isValue = cell.content == XlsxPlainCell::Content::value;
        if (isValue)
            checkXlsxCellLength(cell.text);
        const QByteArrayView inlineText = cell.content == XlsxPlainCell::Content::inlineText
                                              ? xlsxPlainStringText(cell.text, inlineScratch_)
                                              : QByteArrayView();
        endCell(isValue ? cell.text : QByteArrayView(), inlineText, cell.content != XlsxPlainCell::Content::none);
        return false;
    });
}

} // namespace kto
