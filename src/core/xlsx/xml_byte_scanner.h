#pragma once

#include "interpreter/script_failure.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>
#include <string>
#include <vector>

class QIODevice;

namespace kto {

// The white space and name characters of XML as the scanners of workbook parts read them.
inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isXmlNameChar(char c) {
    return !isXmlSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '&' &&
           c != '!' && c != '?';
}
// The local part of a qualified name. Names are short: a plain loop beats a library call per tag and attribute.
inline QByteArrayView xmlLocalPart(QByteArrayView qualified) {
    for (qsizetype i = qualified.size() - 1; i >= 0; --i)
        if (qualified[i] == ':')
            return qualified.sliced(i + 1);
    return qualified;
}

// A forward-only reader of one XML part as UTF-8 bytes, read from its device in chunks: start tags with
// their attributes, end tags and text, names by their local part. Made for the large parts of a workbook
// (worksheets, shared strings), where building a QString per token costs more than the inflation. Entities
// (the five predefined ones and character references) and CDATA sections are expanded, comments and
// processing instructions skipped, and every end tag must close the element it names; a document that is
// not well formed throws a state ScriptFailure. A document that ends early simply ends. UTF-16 parts are
// converted first; other declared encodings are refused. Views stay valid until the next call of next().
// Memory stays bounded on hostile parts: a part that inflates past `maxPartBytes` (when not negative), or a
// single tag or text longer than `kMaxTokenBytes`, throws a state ScriptFailure naming the part.
class XmlByteScanner {
public:
    enum class Token { startElement, endElement, text, endOfDocument };
    // Far above any tag or cell text a workbook holds (a cell holds at most 32,767 characters).
    static constexpr qsizetype kMaxTokenBytes = 4 * 1024 * 1024;

    XmlByteScanner(QIODevice &device, QString partName, qint64 maxPartBytes = -1);
    // Goes on reading a part from a point between two elements inside `openElements` (their qualified names, outermost
    // first): the device holds what follows that point, with no prolog; end tags are matched against these too.
    XmlByteScanner(QIODevice &device, QString partName, qint64 maxPartBytes,
                   const std::vector<std::string> &openElements);

    Token next();
    // The local name of the current start or end tag.
    QByteArrayView name() const { return name_; }
    // The decoded value of the current start tag's attribute of that local name; a null view when absent.
    QByteArrayView attribute(QByteArrayView localName);
    // The decoded text of the current text token.
    QByteArrayView text() const { return text_; }

    // Appends all text inside the element just started and consumes its end tag.
    void readElementText(QByteArray &out);
    // Consumes the element just started, up to and including its end tag.
    void skipElement();

    // The bytes read ahead and not scanned yet, for a caller that reads its own common forms straight from them;
    // empty while an end tag is due. Valid until the next call of any other member.
    QByteArrayView ahead() const;
    // Consumes the first `bytes` of ahead(), which the caller read as whole elements and white space, so the open
    // elements stay as they are.
    void consume(qsizetype bytes) { pos_ += bytes; }
    // How many elements are open, the one just started included.
    size_t depth() const { return depth_; }
    // The qualified names of the open elements, outermost first.
    std::vector<std::string> openElements() const { return {open_.begin(), open_.begin() + qsizetype(depth_)}; }
    // Whether the element just started is empty (written "<x/>"): its end tag is the next token.
    bool startedEmpty() const { return pendingEnd_; }
    // Whether every byte of the device was read and scanned: false after a document that ends inside a token.
    bool consumedAll() const { return atEnd_ && pos_ >= buffer_.size() && !pendingEnd_; }
    // The bytes read from the device so far.
    qint64 bytesRead() const { return bytesRead_; }

private:
    struct Attribute {
        QByteArrayView localName;
        QByteArrayView rawValue;
    };
    bool fill();
    qsizetype find(QByteArrayView needle, qsizetype from);
    qsizetype tagEnd();
    Token startTag(qsizetype end);
    Token endTag(qsizetype end);
    QByteArrayView decoded(QByteArrayView raw, QByteArray &scratch);
    [[noreturn]] void fail(const char *why) const;

    QIODevice *device_;
    QString part_;
    qint64 maxPartBytes_ = -1;
    qint64 bytesRead_ = 0;
    bool readingWhole_ = false; // a UTF-16 part is read whole before it is converted
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    bool pendingEnd_ = false;
    QByteArrayView name_;
    QByteArrayView text_;
    QByteArray textScratch_;
    QByteArray attributeScratch_;
    QVarLengthArray<Attribute, 8> attributes_;
    std::vector<std::string> open_; // qualified names of the open elements, entries reused (short ones inline)
    size_t depth_ = 0;
};

// A workbook refused for its size (a part or a cell far larger than any real workbook holds): no other
// reader is tried on it.
class XlsxTooLargeFailure : public ScriptFailure {
public:
    explicit XlsxTooLargeFailure(const QString &message) : ScriptFailure(Kind::state, message) {}
};

// Throws the XlsxTooLargeFailure of a part that is too large to read: `why` says what ran past its bound.
[[noreturn]] void throwXlsxPartTooLarge(const QString &part, const QString &why);
// The same for a part that inflated past `limit` bytes.
[[noreturn]] void throwXlsxPartInflatedPast(const QString &part, qint64 limit);
// The state ScriptFailure of a part that is not well formed, saying `why`.
ScriptFailure xlsxPartParseFailure(const QString &part, const QString &why);
// The bound on what one part may inflate to, for a package file of `fileBytes`: far above any real workbook
// (its parts deflate by well under a hundred to one), and still far below what exhausts memory.
qint64 xlsxPartInflationLimit(qint64 fileBytes);
// All of a part from its device, refused once it inflates past `limit`; `expectedBytes` is the size the package
// declares for it, when known.
QByteArray readXlsxPartBounded(QIODevice &device, const QString &part, qint64 limit, qint64 expectedBytes = 0);
// The same part inflated through one reused chunk and dropped: its size, refused past `limit` alike.
qint64 inflateXlsxPartBounded(QIODevice &device, const QString &part, qint64 limit);

} // namespace kto
