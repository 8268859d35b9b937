#include "xlsx/xlsx_plain_cell.h"

#include "xlsx/xml_byte_scanner.h"

#include <cstring>
#include <initializer_list>

namespace kto {

namespace {

// Names and literals here are a few bytes long: a plain loop beats a library call.
bool sameBytes(const char *bytes, QByteArrayView literal) {
    for (qsizetype i = 0; i < literal.size(); ++i)
        if (bytes[i] != literal[i])
            return false;
    return true;
}

bool isNamespaceDeclaration(QByteArrayView name) {
    return name.size() >= 5 && sameBytes(name.data(), "xmlns") && (name.size() == 5 || name[5] == ':');
}

// Reads one element forward from the bytes, each step as the general scanner reads it; the first step that meets
// anything else (or the end of the bytes) fails the whole read, and the general scanner reads the element.
class PlainReader {
public:
    explicit PlainReader(QByteArrayView bytes) : begin_(bytes.data()), p_(begin_), end_(begin_ + bytes.size()) {}

    qsizetype consumed() const { return p_ - begin_; }
    bool at(QByteArrayView literal) const { return end_ - p_ >= literal.size() && sameBytes(p_, literal); }
    void skipSpace() {
        while (p_ < end_ && isXmlSpace(*p_))
            ++p_;
    }

    // An attribute wanted from a start tag: its local name, and its value once read.
    struct Wanted {
        QByteArrayView name;
        QByteArrayView *value;
    };
    // The start tag of that name at the reading point; false when none is there. Sets `empty` for a tag that
    // closes itself, and the values of the wanted attributes present, which must need no decoding. One pass over
    // the tag: its end is the first '>' outside a quoted value, as the general scanner finds it.
    bool startTag(QByteArrayView name, bool &empty, std::initializer_list<Wanted> wanted = {}) {
        if (end_ - p_ < name.size() + 2 || *p_ != '<' || !sameBytes(p_ + 1, name) || isXmlNameChar(p_[1 + name.size()]))
            return false;
        const char *q = p_ + 1 + name.size();
        for (bool first = true;; first = false) {
            const char *blanks = q;
            while (q < end_ && isXmlSpace(*q))
                ++q;
            if (q == end_)
                return false;
            if (*q == '>' || *q == '/') {
                empty = *q == '/';
                if (empty && (q + 1 == end_ || q[1] != '>'))
                    return false;
                p_ = q + (empty ? 2 : 1);
                return true;
            }
            // The name is followed by a blank; attributes may follow each other without one.
            if ((first && q == blanks) || !attribute(q, wanted))
                return false;
        }
    }
    bool endTag(QByteArrayView name) {
        if (end_ - p_ < name.size() + 3 || p_[0] != '<' || p_[1] != '/' || !sameBytes(p_ + 2, name) ||
            p_[2 + name.size()] != '>')
            return false;
        p_ += name.size() + 3;
        return true;
    }
    // The text up to the next tag, which must hold no entity nor, with `literalBreaks`, a carriage return (both
    // of which the general scanner rewrites).
    bool text(QByteArrayView &out, bool literalBreaks) {
        const char *q = p_;
        for (; q < end_ && *q != '<'; ++q)
            if (*q == '&' || (literalBreaks && *q == '\r'))
                return false;
        if (q == end_)
            return false;
        out = QByteArrayView(p_, q - p_);
        p_ = q;
        return true;
    }
    // An element read for its syntax only: a start tag, then (unless it closes itself) text and its end tag.
    bool skippedElement(QByteArrayView name) {
        bool empty = false;
        QByteArrayView ignored;
        return startTag(name, empty) && (empty || (text(ignored, false) && endTag(name)));
    }

private:
    // One attribute from `q` on, with the general scanner's syntax; namespace declarations are none.
    bool attribute(const char *&q, std::initializer_list<Wanted> wanted) const {
        const char *nameBegin = q;
        while (q < end_ && isXmlNameChar(*q))
            ++q;
        const QByteArrayView name(nameBegin, q - nameBegin);
        while (q < end_ && isXmlSpace(*q))
            ++q;
        if (name.isEmpty() || q == end_ || *q != '=')
            return false;
        ++q;
        while (q < end_ && isXmlSpace(*q))
            ++q;
        if (q == end_ || (*q != '"' && *q != '\''))
            return false;
        const char quote = *q++;
        const auto *close = static_cast<const char *>(std::memchr(q, quote, size_t(end_ - q)));
        if (!close)
            return false;
        const QByteArrayView value(q, close - q);
        q = close + 1;
        if (isNamespaceDeclaration(name))
            return true;
        const QByteArrayView local = xmlLocalPart(name);
        for (const Wanted &w : wanted) {
            if (local.size() != w.name.size() || !sameBytes(local.data(), w.name) || !w.value->isNull())
                continue;
            for (const char c : value)
                if (c == '&' || c == '\r')
                    return false;
            *w.value = value;
        }
        return true;
    }

    const char *begin_;
    const char *p_;
    const char *end_;
};

// The text of one <t> element at the reading point, or of none when the element closes itself.
bool readTextElement(PlainReader &in, QByteArrayView &text) {
    bool empty = false;
    if (!in.startTag("t", empty))
        return false;
    text = QByteArrayView("", 0);
    return empty || (in.text(text, true) && in.endTag("t"));
}

// An inline string or shared string item of at most one <t>, after the start tag of `element`.
bool readStringBody(PlainReader &in, QByteArrayView element, QByteArrayView &text) {
    in.skipSpace();
    text = QByteArrayView("", 0);
    if (in.at("<t") && !readTextElement(in, text))
        return false;
    in.skipSpace();
    return in.endTag(element);
}

bool readCellContent(PlainReader &in, XlsxPlainCell &cell) {
    in.skipSpace();
    if (in.at("<f")) {
        if (!in.skippedElement("f"))
            return false;
        cell.formula = true;
        in.skipSpace();
    }
    bool empty = false;
    if (in.startTag("v", empty)) {
        cell.content = XlsxPlainCell::Content::value;
        cell.text = QByteArrayView("", 0);
        if (!empty && !(in.text(cell.text, true) && in.endTag("v")))
            return false;
    } else if (in.startTag("is", empty)) {
        cell.content = XlsxPlainCell::Content::inlineText;
        cell.text = QByteArrayView("", 0);
        if (!empty && !readStringBody(in, "is", cell.text))
            return false;
    }
    in.skipSpace();
    return in.endTag("c");
}

} // namespace

std::optional<XlsxPlainCell> readPlainXlsxCell(QByteArrayView bytes) {
    PlainReader in(bytes);
    XlsxPlainCell cell;
    bool empty = false;
    if (!in.startTag("c", empty, {{"r", &cell.reference}, {"t", &cell.type}, {"s", &cell.style}}))
        return std::nullopt;
    if (!empty && !readCellContent(in, cell))
        return std::nullopt;
    cell.length = in.consumed();
    return cell;
}

std::optional<XlsxPlainSharedString> readPlainXlsxSharedString(QByteArrayView bytes) {
    PlainReader in(bytes);
    XlsxPlainSharedString item;
    item.text = QByteArrayView("", 0);
    bool empty = false;
    if (!in.startTag("si", empty) || (!empty && !readStringBody(in, "si", item.text)))
        return std::nullopt;
    item.length = in.consumed();
    return item;
}

} // namespace kto
