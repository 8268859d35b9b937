/*
 * Checks how a file picked for import is given a kind, a confidence and, for delimited text, a
 * delimiter. A known extension settles the answer without opening the file; ambiguous text goes on
 * to a sniffer that scores how evenly a sample's lines split. The entry point that reads samples
 * joins the two and reports an unreadable or empty file through the reason text.
 */
#include "importers/add_table_import_file_kind.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using Kind = AddTableImportFileKind;
using Confidence = AddTableImportConfidence;

TEST(AddTableImportFileKind, ExtensionsDecideWithoutReadingTheFile) {
    struct Case {
        const char *path;
        Kind kind;
        Confidence confidence;
        std::optional<QString> delimiter;
        QStringList alternatives;
    };
    // Extensions match in any case and after either kind of slash. A name that is only ".csv"
    // counts as having no extension. The comma for CSV is assumed from the extension, and the
    // plain text row offers the kinds the user may choose instead.
    const Case cases[] = {
        {"/no/such/Sales.CSV", Kind::csv, Confidence::high, QString(","), {}},
        {"data.tsv", Kind::csv, Confidence::high, QString("\t"), {}},
        {"C:\\in\\book.XLSM", Kind::excel, Confidence::high, {}, {}},
        {"a.parquet", Kind::parquet, Confidence::high, {}, {}},
        {"rows.ndjson", Kind::json, Confidence::high, {}, {}},
        {"report.pdf", Kind::pdfReport, Confidence::high, {}, {}},
        {"notes.txt", Kind::textAmbiguous, Confidence::low, {}, {"csv", "print_report"}},
        {"/d/.csv", Kind::unknown, Confidence::low, {}, {}},
        {"archive.tar", Kind::unknown, Confidence::low, {}, {}},
        {"no_extension", Kind::unknown, Confidence::low, {}, {}},
    };
    for (const Case &c : cases) {
        const AddTableImportFileDetection detection = detectAddTableImportFile(c.path);
        // The whole result is compared, so a decision by extension must also return the path
        // unchanged and leave the reason unset.
        EXPECT_EQ(detection, (AddTableImportFileDetection{c.path, c.kind, c.confidence, c.delimiter, std::nullopt,
                                                          c.alternatives}))
            << c.path;
    }
}

QString lines(const QString &line, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

TEST(AddTableImportFileKind, TextSamplesAreScored) {
    struct Case {
        QString sample;
        Kind kind;
        Confidence confidence;
        std::optional<QString> delimiter;
        QString reason;
    };
    const QString report = "\f" + lines("  PAGE HEADER     2024", 3) + lines("Name      Amount    Date", 4);
    // Confidence follows the share of lines with the same field count: 50 of 50 is high, 5 of 6
    // (83%) is medium, and 2 of 4 is low. Blank lines do not count, so the sample with x and y has
    // two lines. Three lines are enough for the tab sample below, so "a\rb\rc\r" being too few
    // shows that a lone carriage return does not end a line. Without any delimiter the answer
    // falls back to a print report.
    const Case cases[] = {
        {lines("a,b,c,d,e", 50), Kind::csv, Confidence::high, QString(","),
         "Most rows have 5 fields separated by comma."},
        {"x\n\n\ny\n", Kind::textAmbiguous, Confidence::low, {}, "Too few lines to detect format."},
        {"a\rb\rc\r", Kind::textAmbiguous, Confidence::low, {}, "Too few lines to detect format."},
        {lines("a;b;c;d", 5) + "plain\n", Kind::csv, Confidence::medium, QString(";"),
         "Rows often look delimited by semicolon (83% consistent)."},
        {report, Kind::printReport, Confidence::medium, {}, "Lines look like a fixed-layout or multi-section report."},
        {lines("just words", 4),
         Kind::printReport,
         Confidence::low,
         {},
         "Could not confirm a delimiter pattern; print report is a reasonable try."},
        {"a,b\na,b\nc\nd\n", Kind::csv, Confidence::low, QString(","),
         "Possible comma-delimited file, but not consistent enough to be sure."},
    };
    for (const Case &c : cases) {
        const AddTableImportFileDetection detection = sniffTextImportKind("f.txt", c.sample);
        EXPECT_EQ(detection.kind, c.kind) << c.sample.toStdString();
        EXPECT_EQ(detection.confidence, c.confidence) << c.sample.toStdString();
        EXPECT_EQ(detection.delimiter, c.delimiter) << c.sample.toStdString();
        EXPECT_EQ(detection.reason, c.reason) << c.sample.toStdString();
    }
    // Trailing tabs are empty fields and are not counted.
    EXPECT_EQ(sniffTextImportKind("t.txt", "a\tb\t\t\nc\td\t\ne\tf\n").delimiter, QString("\t"));
}

TEST(AddTableImportFileKind, DelimitersCountOutsideQuotesOnly) {
    // The comma inside the quotes is skipped and the one before c is counted. In the next line the
    // doubled quotes do not end the field, so its inner comma stays hidden. In the last one the
    // quote is never closed and hides everything after it.
    EXPECT_EQ(_countDelimiterOutsideQuotes(R"("a,b",c)", ','), 1);
    EXPECT_EQ(_countDelimiterOutsideQuotes(R"("say ""x"", y",z)", ','), 1);
    EXPECT_EQ(_countDelimiterOutsideQuotes(R"(a,"b,c,d)", ','), 1);
}

TEST(AddTableImportFileKind, SamplesAreReadOnlyForTextFiles) {
    QTemporaryDir dir;
    // The file object closes when the lambda returns, which flushes the bytes to disk before the
    // detector opens the returned path.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // Blanks and line breaks alone count as empty. A missing file, next, is also answered with a
    // reason and not with an exception.
    EXPECT_EQ(detectAddTableImportFileWithSample(write("e.txt", "  \n\n")).reason,
              QString("File is empty or unreadable as text."));
    EXPECT_EQ(detectAddTableImportFileWithSample(dir.filePath("missing.prn")).reason,
              QString("Could not read file for detection."));
    // The byte 0xff is not valid UTF-8, yet the line holding it must still count as two fields and
    // not make the file unreadable.
    const AddTableImportFileDetection semicolons =
        detectAddTableImportFileWithSample(write("s.prn", "a;b\n1;\xff\n3;4\n"));
    EXPECT_EQ(semicolons.kind, Kind::csv);
    EXPECT_EQ(semicolons.delimiter, QString(";"));
    // A ".csv" is never opened: its extension decides.
    EXPECT_EQ(detectAddTableImportFileWithSample(write("x.csv", "a;b;c\n")).delimiter, QString(","));
}

} // namespace
} // namespace kto
