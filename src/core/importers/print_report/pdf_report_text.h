#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kto {

// One word of a PDF page, x growing to the right.
struct PdfTextWord {
    QString text;
    double left = 0;
    double right = 0;
};

// One text line of a page: its rectangle's left and top (y growing down the page), its font size, its words.
struct PdfTextLine {
    double left = 0;
    double top = 0;
    double fontSize = 0;
    QList<PdfTextWord> words;
};

// The pages of an open PDF as text lines.
class PdfTextSource {
public:
    virtual ~PdfTextSource() = default;
    virtual int pageCount() const = 0;
    virtual QList<PdfTextLine> pageLines(int page) const = 0;
};

// Opens a PDF from its bytes with the platform's PDF reader; throws std::runtime_error when it cannot be read.
std::unique_ptr<PdfTextSource> openPdfTextSource(const QByteArray &bytes);

// Groups a page's words into lines: words whose vertical middles lie within half a word's height of the
// line's first word share a line. Each word is (text, left, top, right, bottom, font size).
struct PdfWordBox {
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0, fontSize = 0;
};
QList<PdfTextLine> groupPdfWordsIntoLines(QList<PdfWordBox> words);

// Called after each page read with the pages read and the page count; false stops the read, which then
// throws the cancel message.
using PdfReadProgress = std::function<bool(int pagesRead, int pageCount)>;
inline const char *const kPdfReadCancelled = "Reading the PDF was cancelled.";

// The character width and left margin that lay a document's words onto character columns. A preview and
// a full read estimate them with this one function, from the same first pages (those holding the first 100
// rows), so both lay the document on one grid. The width is measured on the words of the font size most words
// are set in.
struct PdfTextLayout {
    double charWidth = 5.0;
    double originX = 0;
};
PdfTextLayout estimatePdfTextLayout(const QList<PdfTextLine> &lines);

bool isPdfReportPath(const QString &path);

// The report text of a PDF: one fixed-width line per visual row, words laid on character columns,
// repeated table headers dropped, joined with "\n". maxLines > 0 stops early (a preview). Throws
// std::runtime_error: "File not found: <path>", "PDF file is empty", "PDF has no pages", "No extractable
// text in PDF. Scanned or image-only PDFs are not supported.", the PDF reader's own failure, the cancel message.
QString extractTextFromPdfFile(const QString &path, std::optional<int> maxLines = std::nullopt,
                               const PdfReadProgress &progress = {});
// The same over pages already open.
QString extractReportTextFromPdf(const PdfTextSource &source, std::optional<int> maxLines = std::nullopt,
                                 const PdfReadProgress &progress = {});

// Exposed for tests: one row's segments laid out as a fixed-width line.
QString _buildFixedWidthLine(const QList<PdfTextWord> &segments, double origin, double width);
bool _isFixedColumnToken(const QString &text);

} // namespace kto
