/*
 * Turns the placed words of a PDF report into fixed-width text lines, so that what is printed in
 * one column lands at one character position. Poppler's word boxes are grouped into lines page by
 * page, and extractReportTextFromPdf gathers them as rows. One character grid, an origin and a
 * character width, is then measured on the first pages and used for every row, both to join
 * fragments to the row above and to write the line. Rows are therefore held until the grid is
 * known. Failures and a cancelled read leave as std::runtime_error.
 */
#include "importers/print_report/pdf_report_text.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <stdexcept>

namespace kto {

namespace {

// Takes the place of a character width that is not positive when a line is built.
constexpr double kFallbackWidth = 5.0;
// Character width as a share of the font size, used when no word gives a usable sample: 10 points
// make 5.5.
constexpr double kFontSizeFactor = 0.55;
// Widths per character at or beyond these two bounds are left out of the estimate.
constexpr double kMinSample = 0.5;
constexpr double kMaxSample = 40;
// Samples a group of numbers needs before its median decides the character width.
constexpr int kMinSampleCount = 5;
// The zones are counted in characters from the origin and the gap threshold in parts of a
// character, so they scale with the measured width.
constexpr double kGridZone = 46;
constexpr double kRowKeyZone = 16;
constexpr double kKeyOnlyZone = 16.5;
constexpr double kGapThreshold = 0.35;
constexpr int kMaxGapSpaces = 500;
// The character grid is measured on the first pages up to this many rows, whatever a read takes in all: the
// reader's preview shows as many lines, so a field drawn over the preview cuts the same columns of the whole
// document, however its later pages are laid out.
constexpr qint64 kLayoutRows = 100;
const char *const kNoText = "No extractable text in PDF. Scanned or image-only PDFs are not supported.";

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

using Row = QList<PdfTextWord>;

QString joinedText(const Row &row) {
    QStringList parts;
    for (const PdfTextWord &word : row)
        parts.append(word.text);
    return parts.join(u' ');
}

void sortByLeft(Row &row) {
    std::stable_sort(row.begin(), row.end(),
                     [](const PdfTextWord &a, const PdfTextWord &b) { return a.left < b.left; });
}

// Drops empty words and single blanks, so a line made of nothing else becomes an empty row.
// Callers rely on the order from left to right.
Row segmentsFromLine(const PdfTextLine &line) {
    Row row;
    for (const PdfTextWord &word : line.words)
        if (!word.text.isEmpty() && word.text != QLatin1String(" ") && word.text != QString(QChar(0x00A0)))
            row.append(word);
    sortByLeft(row);
    return row;
}

int roundHalfAway(double value) { return int(std::round(value)); }

// The pattern must bring its own anchors, since match() accepts a hit anywhere in the text.
bool matchesWhole(const QString &text, const QRegularExpression &pattern) { return pattern.match(text).hasMatch(); }

// A key is a number near the left edge: with origin 36 and width 5 it must start at 116 or before.
// Nine digits may be followed by more text after a word boundary; a shorter number must be the
// whole word.
bool segmentIsRowKey(const PdfTextWord &segment, const PdfTextLayout &layout) {
    if (segment.left > layout.originX + kRowKeyZone * layout.charWidth)
        return false;
    static const QRegularExpression nineDigits(QStringLiteral("^\\d{9}\\b"));
    static const QRegularExpression shortNumber(QStringLiteral("^\\d{1,8}$"));
    const QString t = segment.text.trimmed();
    return matchesWhole(t, nineDigits) || matchesWhole(t, shortNumber);
}

bool startsNewDataRow(const Row &row, const PdfTextLayout &layout) {
    return std::any_of(row.begin(), row.end(), [&](const PdfTextWord &s) { return segmentIsRowKey(s, layout); });
}

// Only left edges are compared, so a word that starts inside the zone may run out of it.
bool isKeyOnlyRow(const Row &row, const PdfTextLayout &layout) {
    const double limit = layout.originX + kKeyOnlyZone * layout.charWidth;
    return startsNewDataRow(row, layout) &&
           std::none_of(row.begin(), row.end(), [&](const PdfTextWord &s) { return s.left > limit; });
}

// Both captions must stand on the row, since one alone may occur in data. The match is
// case-sensitive and wants a single blank inside "Product No".
bool isRepeatedTableHeader(const QString &text) {
    const QString t = text.trimmed();
    return (t.contains(QLatin1String("CompanyNum")) && t.contains(QLatin1String("CompanyName"))) ||
           (t.contains(QLatin1String("Product No")) && t.contains(QLatin1String("Description")));
}

// Such a line neither joins the row above it nor takes in a fragment from below.
bool isStructuralLine(const QString &text) {
    static const QRegularExpression pageOf(QStringLiteral("\\bPage \\d+ of \\d+\\b"));
    return isRepeatedTableHeader(text) || text.contains(QLatin1String("Product Class:")) ||
           text.contains(QLatin1String("Class Totals:")) || text.contains(QLatin1String("Inventory Valuation")) ||
           pageOf.match(text).hasMatch() || text.contains(QLatin1String("As At "));
}

// Words of one printed row never cover one another across the page; a line whose words lie over the row's
// (a group total, a page footer, a wrapped heading) is a line of its own. Boxes that touch by less than a
// quarter of a character (an italic overhang, a kerned edge) do not count.
bool overlapsAcross(const Row &row, const Row &other, double charWidth) {
    const double slack = charWidth / 4;
    return std::any_of(row.begin(), row.end(), [&](const PdfTextWord &a) {
        return std::any_of(other.begin(), other.end(), [&](const PdfTextWord &b) {
            // Words that lie apart give a negative number. At width 6 the slack is 1.5: spans 10
            // to 40 and 39 to 60 share 1 and pass, while 10 to 40 and 35 to 60 share 5 and
            // overlap.
            return std::min(a.right, b.right) - std::max(a.left, b.left) > slack;
        });
    });
}

// A row of descriptive words directly under a keyed row, in columns the row leaves free, belongs to that row.
QList<Row> mergeOrphanFragments(const QList<Row> &rows, const PdfTextLayout &layout) {
    QList<Row> merged;
    for (const Row &row : rows) {
        if (row.isEmpty()) {
            // The empty row stays as a barrier: a fragment after it finds an empty last row and is
            // not joined across it.
            merged.append(Row());
            continue;
        }
        // The test for an empty list must come before the uses of merged.last(). The overlap is
        // measured against the row as merged so far, so a second fragment must also avoid the
        // words of the first.
        const bool orphan =
            !isStructuralLine(joinedText(row).trimmed()) &&
            std::none_of(row.begin(), row.end(), [&](const PdfTextWord &s) { return segmentIsRowKey(s, layout); }) &&
            !merged.isEmpty() && !merged.last().isEmpty() && !isStructuralLine(joinedText(merged.last())) &&
            (isKeyOnlyRow(merged.last(), layout) || startsNewDataRow(merged.last(), layout)) &&
            !overlapsAcross(row, merged.last(), layout.charWidth);
        if (orphan) {
            merged.last().append(row);
            // The order must be restored, because _buildFixedWidthLine lays flowing words in the
            // order it gets them.
            sortByLeft(merged.last());
        } else {
            merged.append(row);
        }
    }
    return merged;
}

// Without a callback a read cannot be cancelled. A callback that returns false ends it with the
// kPdfReadCancelled text as the error.
void readOrFail(const PdfReadProgress &progress, int done, int total) {
    if (progress && !progress(done, total))
        fail(QString::fromUtf8(kPdfReadCancelled));
}

class PopplerTextSource : public PdfTextSource {
public:
    explicit PopplerTextSource(const QByteArray &bytes) : bytes_(bytes) {
        document_.reset(poppler::document::load_from_raw_data(bytes_.constData(), int(bytes_.size())));
        if (!document_)
            fail(QStringLiteral("Could not read the PDF: the file is damaged or not a PDF."));
        if (document_->is_locked())
            fail(QStringLiteral("Could not read the PDF: it is protected by a password."));
    }
    int pageCount() const override { return document_->pages(); }
    QList<PdfTextLine> pageLines(int index) const override {
        std::unique_ptr<poppler::page> page(document_->create_page(index));
        // A page that cannot be opened counts as a page without lines, and the read goes on.
        if (!page)
            return {};
        QList<PdfWordBox> words;
        // The flag asks for font data, which get_font_size needs; estimatePdfTextLayout uses the
        // size to tell body lines from headings.
        for (const poppler::text_box &box : page->text_list(poppler::page::text_list_include_font)) {
            const poppler::byte_array utf8 = box.text().to_utf8();
            const poppler::rectf r = box.bbox();
            words.append({QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), r.left(), r.top(), r.right(),
                          r.bottom(), box.get_font_size()});
        }
        return groupPdfWordsIntoLines(std::move(words));
    }

private:
    QByteArray bytes_; // the reader reads from these bytes while the document is open
    // Declared after bytes_ and so destroyed before it, while the bytes it reads from still exist.
    std::unique_ptr<poppler::document> document_;
};

} // namespace

std::unique_ptr<PdfTextSource> openPdfTextSource(const QByteArray &bytes) {
    return std::make_unique<PopplerTextSource>(bytes);
}

// A word joins the current line while its middle is no further from the middle of the line's first
// word than the larger of the two half heights. After a first word from 100 to 110 (middle 105,
// half 5), one from 103 to 111 joins at a distance of 2, and one from 112 to 122 opens a new line
// at 12.
QList<PdfTextLine> groupPdfWordsIntoLines(QList<PdfWordBox> words) {
    std::stable_sort(words.begin(), words.end(), [](const PdfWordBox &a, const PdfWordBox &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    QList<PdfTextLine> lines;
    double lineMiddle = 0, lineHalfHeight = 0, lineBottom = 0;
    for (const PdfWordBox &word : words) {
        const double middle = (word.top + word.bottom) / 2;
        // The floor of 0.5 keeps a box without height from allowing no distance at all.
        const double half = std::max((word.bottom - word.top) / 2, 0.5);
        if (lines.isEmpty() || std::abs(middle - lineMiddle) > std::max(half, lineHalfHeight)) {
            lines.append({word.left, word.top, word.fontSize, {}});
            // Set by the first word only, so a line cannot drift down the page word by word.
            lineMiddle = middle;
            lineHalfHeight = half;
            lineBottom = word.bottom;
        }
        PdfTextLine &line = lines.last();
        line.left = std::min(line.left, word.left);
        line.top = std::min(line.top, word.top);
        line.fontSize = std::max(line.fontSize, word.fontSize);
        lineBottom = std::max(lineBottom, word.bottom);
        line.words.append({word.text, word.left, word.right});
    }
    // Words came in by their top edge, so one set slightly lower may stand after a word to its
    // right until this sort.
    for (PdfTextLine &line : lines)
        sortByLeft(line.words);
    return lines;
}

namespace {

// A font size in hundredths of a point, so that sizes compare exactly.
qint64 fontSizeKey(double size) { return qRound64(size * 100); }

// The size most of a document's words are set in; none when no line has a size. Page headings set larger or
// footers set smaller must not decide the character width of the body below them.
std::optional<qint64> bodyFontSizeKey(const QList<PdfTextLine> &lines) {
    // Each line adds all its words under its largest font size: 120 words at 9 points outweigh 15
    // at 14, and the key is 900.
    QMap<qint64, qsizetype> words;
    for (const PdfTextLine &line : lines)
        if (line.fontSize > 0)
            words[fontSizeKey(line.fontSize)] += line.words.size();
    if (words.isEmpty())
        return std::nullopt;
    // The map runs from small to large and max_element keeps the first maximum, so a tie goes to
    // the smaller size.
    return std::max_element(words.cbegin(), words.cend()).key();
}

} // namespace

// The width is a median of word width divided by character count, taken from the most dependable
// group of words that has enough samples. The origin comes from a known heading or, without one,
// from the leftmost word.
PdfTextLayout estimatePdfTextLayout(const QList<PdfTextLine> &lines) {
    static const QRegularExpression nineDigits(QStringLiteral("^\\d{9}$"));
    static const QRegularExpression shortNumber(QStringLiteral("^\\d{1,8}$"));
    QList<double> nine, small, other;
    PdfTextLayout layout;
    bool anySegment = false;
    double minLeft = 0, minCompany = 0, minProduct = 0;
    bool company = false, product = false;
    const std::optional<qint64> body = bodyFontSizeKey(lines);
    for (const PdfTextLine &line : lines) {
        // Lines in other sizes give no width samples but still count for the origin. When no line
        // has a size, every line is sampled.
        const bool sampled = !body || fontSizeKey(line.fontSize) == *body;
        for (const PdfTextWord &segment : segmentsFromLine(line)) {
            const QString t = segment.text.trimmed();
            const double w = segment.right - segment.left;
            double sample;
            QList<double> *bucket;
            if (nineDigits.match(t).hasMatch()) {
                // A nine-digit word 49.5 wide gives 5.5 per character. Numbers of five to eight
                // digits fall into the last group.
                sample = w / 9;
                bucket = &nine;
            } else if (shortNumber.match(t).hasMatch() && t.size() <= 4) {
                sample = w / double(t.size());
                bucket = &small;
            } else {
                sample = w / double(std::max<qsizetype>(segment.text.size(), 1));
                bucket = &other;
            }
            if (sampled && sample > kMinSample && sample < kMaxSample)
                bucket->append(sample);
            // The first word sets the minimum outright, since the starting 0 would otherwise win
            // over every positive position.
            minLeft = anySegment ? std::min(minLeft, segment.left) : segment.left;
            anySegment = true;
            if (t == QLatin1String("CompanyNum")) {
                minCompany = company ? std::min(minCompany, segment.left) : segment.left;
                company = true;
            } else if (t == QLatin1String("Product")) {
                minProduct = product ? std::min(minProduct, segment.left) : segment.left;
                product = true;
            }
        }
    }
    // Groups are not pooled: four nine-digit samples are passed over in favour of five short
    // numbers. The last group is taken whatever its size, even empty.
    QList<double> *chosen = nine.size() >= kMinSampleCount ? &nine : small.size() >= kMinSampleCount ? &small : &other;
    if (!chosen->isEmpty()) {
        std::sort(chosen->begin(), chosen->end());
        // With an even count this is the upper of the two middle samples: of six, the fourth.
        layout.charWidth = (*chosen)[chosen->size() / 2];
    } else {
        // Without samples the median font size stands in. Without sizes either, charWidth keeps
        // the value PdfTextLayout starts with.
        QList<double> sizes;
        for (const PdfTextLine &line : lines)
            if (line.fontSize > 0)
                sizes.append(line.fontSize);
        if (!sizes.isEmpty()) {
            std::sort(sizes.begin(), sizes.end());
            layout.charWidth = sizes[sizes.size() / 2] * kFontSizeFactor;
        }
    }
    // CompanyNum goes before Product, and either goes before the leftmost word, so text printed
    // further left does not shift the grid.
    layout.originX = company ? minCompany : product ? minProduct : minLeft;
    return layout;
}

// Judged by the ending alone, in any case; the file is not opened.
bool isPdfReportPath(const QString &path) { return path.size() >= 4 && path.toLower().endsWith(QLatin1String(".pdf")); }

// Words of these shapes go to their own grid column even left of the grid zone. The length test
// counts sign and commas: "12" stays in the flowing text, while "-12" and "120" go to the grid.
bool _isFixedColumnToken(const QString &text) {
    static const QRegularExpression status(QStringLiteral("^[AD]$"));
    static const QRegularExpression date(QStringLiteral("^\\d{1,2}/\\d{2}/\\d{4}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?[\\d,]+\\.\\d+$"));
    static const QRegularExpression integer(QStringLiteral("^-?[\\d,]+$"));
    static const QRegularExpression phone(QStringLiteral("^\\(\\d{3}\\)\\d{3}-\\d{4}$"));
    const QString t = text.trimmed();
    return status.match(t).hasMatch() || date.match(t).hasMatch() || decimal.match(t).hasMatch() ||
           (t.size() >= 3 && integer.match(t).hasMatch()) || phone.match(t).hasMatch();
}

// Builds the line in two layers: grid words are set at the column of their left edge, then the
// remaining words, laid out as flowing text, fill the free cells. With origin 36 and width 5, the
// grid zone starts at 266 and a word at 271 gets column 47. Segments must come sorted from the
// left.
QString _buildFixedWidthLine(const QList<PdfTextWord> &segments, double origin, double width) {
    // Written as a negation so that a NaN width is caught along with zero and negative ones.
    if (!(width > 0))
        width = kFallbackWidth;
    Row grid, flow;
    for (const PdfTextWord &segment : segments)
        (segment.left >= origin + kGridZone * width || _isFixedColumnToken(segment.text) ? grid : flow).append(segment);
    sortByLeft(grid);
    QMap<int, QChar> cells;
    int nextFree = 0;
    for (const PdfTextWord &segment : grid) {
        // A word whose column is taken moves right and keeps one blank before it: after eight
        // characters at column 47, the next word starts at 56 or later.
        const int column = std::max(roundHalfAway((segment.left - origin) / width), nextFree);
        for (qsizetype i = 0; i < segment.text.size(); ++i)
            cells[column + int(i)] = segment.text[i];
        nextFree = column + int(segment.text.size()) + 1;
    }
    QString flowText;
    // The column the next flowing character will take, kept equal to the length of flowText.
    int g = 0;
    std::optional<double> previousRight;
    for (const PdfTextWord &segment : flow) {
        const int p = roundHalfAway((segment.left - origin) / width);
        // A gap of about one character between flowing words is the space between the words of one phrase: one
        // blank, however far the glyphs' widths carried the next word's own column. A word further off lands on its
        // own column while that is free, so a column printed at one x lines up from line to line; only when the
        // words before it reach that column does it follow them after a gap-sized run of blanks.
        bool wordSpace = false;
        if (previousRight) {
            const double gap = segment.left - *previousRight;
            if (gap > kGapThreshold * width) {
                // At width 5 a gap of 2 passes the threshold of 1.75 but rounds to 0, so the lower
                // bound makes it one blank. A gap of 20 makes four, used only when the word's own
                // column is already reached.
                const int o = std::clamp(roundHalfAway(gap / width), 1, kMaxGapSpaces);
                wordSpace = o == 1;
                if (p <= g || wordSpace) {
                    flowText += QString(o, u' ');
                    g += o;
                }
            }
        }
        // Pads to the word's own column: with 12 characters written and column 20 due, eight
        // blanks are added.
        if (p > g && !wordSpace) {
            flowText += QString(p - g, u' ');
            g = p;
        }
        flowText += segment.text;
        g += int(segment.text.size());
        previousRight = segment.right;
    }
    // Grid words win: a flowing character whose cell is taken is left out, and the characters
    // after it keep their columns.
    for (qsizetype i = 0; i < flowText.size(); ++i)
        if (!cells.contains(int(i)))
            cells.insert(int(i), flowText[i]);
    if (cells.isEmpty())
        return QString();
    QString line(cells.lastKey() + 1, u' ');
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        if (it.key() >= 0)
            line[it.key()] = it.value();
    // Blanks from the flowing text fill cells too, so the line may end in some.
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

QString extractReportTextFromPdf(const PdfTextSource &source, std::optional<int> maxLines,
                                 const PdfReadProgress &progress) {
    const int pages = source.pageCount();
    if (pages <= 0)
        fail(QStringLiteral("PDF has no pages"));
    // A limit of zero or less means no limit.
    const std::optional<int> limit = maxLines && *maxLines > 0 ? maxLines : std::nullopt;
    QList<QList<Row>> pageRows;
    QList<PdfTextLine> layoutLines;
    bool layoutRead = false;
    qint64 segmentCount = 0, rowCount = 0;
    for (int i = 0; i < pages; ++i) {
        QList<PdfTextLine> lines = source.pageLines(i);
        // Rows must run down the page, since a fragment is joined to the row just before it.
        std::stable_sort(lines.begin(), lines.end(), [](const PdfTextLine &a, const PdfTextLine &b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        QList<Row> rows;
        for (const PdfTextLine &line : lines) {
            rows.append(segmentsFromLine(line));
            segmentCount += rows.last().size();
        }
        rowCount += rows.size();
        // Whole pages are taken until there are 100 rows and at least one word; with 60 rows a
        // page, that is two pages.
        if (!layoutRead) {
            layoutLines.append(lines);
            layoutRead = segmentCount > 0 && rowCount >= kLayoutRows;
        }
        pageRows.append(std::move(rows));
        readOrFail(progress, i + 1, pages);
        // Waiting for layoutRead gives a short preview the grid of a full read: a limit of 20 on
        // pages of 60 rows still reads two pages.
        if (limit && segmentCount > 0 && rowCount >= *limit && layoutRead)
            break;
    }
    if (segmentCount == 0)
        fail(QString::fromUtf8(kNoText));
    const PdfTextLayout layout = estimatePdfTextLayout(layoutLines);
    QStringList out;
    bool headerWritten = false;
    for (const QList<Row> &rows : std::as_const(pageRows)) {
        if (rows.isEmpty())
            continue;
        // Merging works within one page, so a fragment at the top of a page is not joined to the
        // last row of the page before.
        for (const Row &row : mergeOrphanFragments(rows, layout)) {
            if (row.isEmpty())
                continue;
            const QString text = _buildFixedWidthLine(row, layout.originX, layout.charWidth);
            if (text.trimmed().isEmpty())
                continue;
            // The first table header, of either kind, stays and later ones are dropped, so the
            // headings repeated on each page do not break up the data.
            if (isRepeatedTableHeader(text)) {
                if (headerWritten)
                    continue;
                headerWritten = true;
            }
            out.append(text);
            // The limit counts lines written, after merging and after repeated headers are
            // dropped.
            if (limit && out.size() >= *limit)
                return out.join(u'\n');
        }
    }
    QString text = out.join(u'\n');
    // A word of several blanks counts as a segment but leaves no line, so the result can still be
    // empty here.
    if (text.trimmed().isEmpty())
        fail(QString::fromUtf8(kNoText));
    return text;
}

QString extractTextFromPdfFile(const QString &path, std::optional<int> maxLines, const PdfReadProgress &progress) {
    if (!QFileInfo::exists(path))
        fail(QStringLiteral("File not found: ") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // Caught here so that an empty file gets its own message instead of the one for a damaged PDF.
    if (bytes.isEmpty())
        fail(QStringLiteral("PDF file is empty"));
    const std::unique_ptr<PdfTextSource> source = openPdfTextSource(bytes);
    return extractReportTextFromPdf(*source, maxLines, progress);
}

} // namespace kto
