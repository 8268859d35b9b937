#pragma once

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class QIODevice;

namespace kto {

// What a definition expects: its source file, its table and its fields (name and type as written).
struct PrintReportExpectedFileInfo {
    QString fromFile;
    QString toTable;
    QList<QPair<QString, QString>> fields;
    bool operator==(const PrintReportExpectedFileInfo &other) const = default;
};

// The JSON document that `text` holds: a document, or an IMPORT PRINT REPORT command carrying one, after
// any leading comment lines. Returned as written. Throws std::runtime_error with the user's message.
QString extractPrintReportJsonPayload(const QString &text);
// That document re-encoded with two-space indentation, keys in their order.
QString formatPrintReportJsonForEditor(const QString &text);
// None for blank text, a document that cannot be read, or one that names no file, table or field.
std::optional<PrintReportExpectedFileInfo> expectedFileInfoFromPrintReportJson(const QString &text);
// "import"."toTable" trimmed; none when absent, blank or unreadable.
std::optional<QString> tableNameFromPrintReportJson(const QString &json);

// Throws when the open report file begins with a UTF-16 byte order mark (such text is neither UTF-8 nor
// single-byte text, and read as either it would be a line of NUL-spaced characters), or with only NUL
// bytes, which no report holds and a read of the whole would only find out at its end; or when more than one in
// fifty of its first bytes are control bytes no text holds (random, compressed or other binary data).
void refuseNonTextReportFile(const QString &path, QIODevice &file);

// Watches a report's line while it is read in pieces and grows past a piece without a line feed: one that
// holds NUL bytes past 1 MB (a disk image's or an unfinished file's tail) is refused then, instead of being
// read whole into memory as one line. Each piece's new bytes are looked at once.
class ReportNulLineGuard {
public:
    // `line`: the bytes held of the current line so far, from byte `offset` (from 0) of the file on, no line
    // feed among them. Throws the refusal.
    void check(const QString &path, QByteArrayView line, qint64 offset);
    // A line feed was found: what is held next is a new line.
    void lineEnded() {
        looked_ = 0;
        holdsNul_ = false;
    }

private:
    qsizetype looked_ = 0;
    bool holdsNul_ = false;
};

// A report's text: a PDF's extracted lines, else the file as UTF-8 (Windows-1252 when it is not valid UTF-8),
// cut to maxLines lines when given. Throws "File not found: <path>", the UTF-16 refusal and the PDF reader's
// failures.
QString readPrintReportSourceFile(const QString &path, std::optional<int> maxLines = std::nullopt);

} // namespace kto
