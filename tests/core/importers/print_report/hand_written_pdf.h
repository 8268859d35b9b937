#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kto::testing {

// One line of text drawn in 10-point Courier (6 points a character) with its left edge at x and its
// baseline at y points below the top of a US Letter page.
struct PdfTextRun {
    double x = 72;
    double y = 72;
    QString text;
};

// A PDF with one page per list of runs (an empty list is a page without text, as a scanned page reads),
// written object by object with a correct cross-reference table.
inline QByteArray handWrittenPdf(const QList<QList<PdfTextRun>> &pages) {
    QList<QByteArray> objects; // object i + 1
    const int pageCount = int(pages.size());
    const int font = 3 + 2 * pageCount; // catalog, pages, then a page and its contents per page
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p)
        kids += QByteArray::number(3 + 2 * p) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    for (int p = 0; p < pageCount; ++p) {
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                       QByteArray::number(font) + " 0 R >> >> /Contents " + QByteArray::number(4 + 2 * p) + " 0 R >>");
        QByteArray stream;
        for (const PdfTextRun &run : pages[p]) {
            QByteArray text = run.text.toLatin1();
            text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
            stream += "BT /F1 10 Tf " + QByteArray::number(run.x) + " " + QByteArray::number(792 - run.y) + " Td (" +
                      text + ") Tj ET\n";
        }
        objects.append("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "endstream");
    }
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Runs for report lines one under another, 12 points apart, from the left margin.
inline QList<PdfTextRun> pdfLines(const QStringList &lines, double top = 72) {
    QList<PdfTextRun> runs;
    for (const QString &line : lines) {
        runs.append({72, top, line});
        top += 12;
    }
    return runs;
}

} // namespace kto::testing
