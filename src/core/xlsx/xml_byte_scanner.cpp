/*
 * Splits the XML of a workbook part into start tags, end tags and texts while reading it from a
 * device in chunks, and reads whole parts under a size limit. The caller pulls tokens with next(),
 * which relies on find() and tagEnd() to locate a token's end; these call fill() when the buffer
 * ends too early. fill() moves the unread bytes to the front, so names, attribute values and texts
 * are views that hold only until the scanner moves on. Positions are therefore kept as offsets
 * from pos_ across reads. Malformed XML is reported through fail(), while excessive sizes raise a
 * failure of their own.
 */
#include "xlsx/xml_byte_scanner.h"

#include "interpreter/script_failure.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace kto {

namespace {

constexpr qsizetype kChunk = 256 * 1024;


bool sameBytes(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// Going through a QString gives the right bytes for code points beyond 16 bits too. The caller has
// to rule out surrogates and values past 0x10FFFF first.
void appendCodePoint(QByteArray &out, char32_t cp) {
    const QString text = QString::fromUcs4(&cp, 1);
    out.append(text.toUtf8());
}

} // namespace

XmlByteScanner::XmlByteScanner(QIODevice &device, QString partName, qint64 maxPartBytes)
    : device_(&device), part_(std::move(partName)), maxPartBytes_(maxPartBytes) {
    // A read may deliver fewer bytes than asked for, so this repeats until the byte order mark can
    // be recognized or the part ends.
    while (buffer_.size() < 4 && fill()) {}
    if (buffer_.startsWith("\xEF\xBB\xBF")) {
        pos_ = 3;
    } else if (buffer_.startsWith("\xFF\xFE") || buffer_.startsWith("\xFE\xFF")) {
        // Rare in workbooks; converted whole so that the scan itself only ever sees UTF-8.
        const bool little = buffer_.startsWith("\xFF\xFE");
        // Lifts the limit on a single token in fill(), because here the whole part stays in the
        // buffer as unread. The limit on the part's total size still applies.
        readingWhole_ = true;
        while (fill()) {}
        readingWhole_ = false;
        QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = decoder.decode(QByteArrayView(buffer_).sliced(2));
        if (decoder.hasError())
            fail("not valid UTF-16");
        buffer_ = text.toUtf8();
        atEnd_ = true;
        // Leaves before the declaration is checked: it may rightly name UTF-16, although the
        // buffer now holds UTF-8.
        return;
    }
    if (QByteArrayView(buffer_).sliced(pos_).startsWith("<?xml")) {
        // The declaration is just looked at, not consumed; next() skips it later like other
        // processing instructions.
        const qsizetype end = find("?>", 0);
        const QByteArrayView declaration = end < 0 ? QByteArrayView() : QByteArrayView(buffer_).sliced(pos_, end);
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            qsizetype quote = at;
            while (quote < declaration.size() && declaration[quote] != '"' && declaration[quote] != '\'')
                ++quote;
            const QByteArrayView rest = quote < declaration.size() ? declaration.sliced(quote + 1) : QByteArrayView();
            const qsizetype close = rest.indexOf(quote < declaration.size() ? declaration[quote] : '"');
            // A declaration without an encoding passes, as UTF-8 is the default. One whose value
            // is not properly quoted yields an empty name and is refused below.
            const QByteArray name = rest.first(std::max<qsizetype>(close, 0)).toByteArray().toLower();
            if (name != "utf-8" && name != "utf8")
                fail("declares an encoding other than UTF-8");
        }
    }
}

// Starts in the middle of a document. The names of the elements already open, outermost first and
// with their prefixes, let endTag() match closing tags whose start tags this scanner has not seen.
// No byte order mark or declaration is looked for.
XmlByteScanner::XmlByteScanner(QIODevice &device, QString partName, qint64 maxPartBytes,
                               const std::vector<std::string> &openElements)
    : device_(&device), part_(std::move(partName)), maxPartBytes_(maxPartBytes), open_(openElements),
      depth_(openElements.size()) {}

ScriptFailure xlsxPartParseFailure(const QString &part, const QString &why) {
    return {ScriptFailure::Kind::state, QStringLiteral("The file is not a readable workbook: ") + part +
                                            QStringLiteral(" cannot be parsed (") + why + QLatin1Char(')')};
}

void XmlByteScanner::fail(const char *why) const { throw xlsxPartParseFailure(part_, QString::fromUtf8(why)); }

void throwXlsxPartTooLarge(const QString &part, const QString &why) {
    throw XlsxTooLargeFailure(QStringLiteral("The workbook cannot be read: ") + part +
                              QStringLiteral(" is too large (") + why +
                              QStringLiteral("). Reading stopped; the file may be damaged."));
}

// The allowance grows with the file: 1 MB may inflate to 132 MB, and a negative size counts as 0,
// which leaves 32 MB.
qint64 xlsxPartInflationLimit(qint64 fileBytes) { return 32LL * 1024 * 1024 + 100 * std::max<qint64>(fileBytes, 0); }

void throwXlsxPartInflatedPast(const QString &part, qint64 limit) {
    throwXlsxPartTooLarge(part, QStringLiteral("it inflates past %1 MB, far beyond any real workbook of this file size")
                                    .arg(limit / (1024 * 1024)));
}

QByteArray readXlsxPartBounded(QIODevice &device, const QString &part, qint64 limit, qint64 expectedBytes) {
    QByteArray bytes;
    // The size the package declares spares the copies of a growing buffer. It is only a hint a damaged file may
    // overstate, so it is capped well below what memory holds, and the read still goes on until the part ends.
    constexpr qint64 kMostReservedAhead = 64LL * 1024 * 1024;
    // The extra chunk leaves room for the last read, the one that finds the end, without another
    // allocation. A declared size of 10 MB reserves 10 MB plus 256 KB.
    bytes.reserve(
        qsizetype(std::clamp<qint64>(expectedBytes, 0, std::clamp<qint64>(limit, 0, kMostReservedAhead)) + kChunk));
    for (qint64 got = 1; got > 0;) {
        const qsizetype old = bytes.size();
        // Doubling the capacity keeps the total copying proportional to the part's size when the
        // hint was too small.
        if (bytes.capacity() - old < kChunk)
            bytes.reserve(std::max(bytes.capacity() * 2, old + kChunk));
        bytes.resize(old + kChunk);
        got = device.read(bytes.data() + old, kChunk);
        bytes.resize(old + std::max<qint64>(got, 0));
        // Checked after each chunk, so the buffer passes the limit by one chunk at most.
        if (bytes.size() > limit)
            throwXlsxPartInflatedPast(part, limit);
    }
    return bytes;
}

qint64 inflateXlsxPartBounded(QIODevice &device, const QString &part, qint64 limit) {
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qint64 total = 0;;) {
        const qint64 got = device.read(chunk.data(), kChunk);
        if (got <= 0)
            return total;
        total += got;
        if (total > limit)
            throwXlsxPartInflatedPast(part, limit);
    }
}

// Appends one chunk behind the unread bytes and tells whether there was more. Afterwards pos_ is 0
// and the buffer may have moved, so pointers and views into it are stale, while offsets counted
// from pos_ still hold.
bool XmlByteScanner::fill() {
    if (atEnd_)
        return false;
    if (pos_ > 0) { // what is left is at most one unfinished token
        // Moved to the front in place: removing from the front only moves the array's start, and the resize
        // below would then allocate and copy a new buffer for every chunk.
        const qsizetype rest = buffer_.size() - pos_;
        std::memmove(buffer_.data(), buffer_.constData() + pos_, size_t(rest));
        buffer_.resize(rest);
        pos_ = 0;
    }
    const qsizetype old = buffer_.size();
    // What remains unread at this point is a token whose end has not been found, so its size
    // measures that token. Without the limit an unclosed tag would pull the whole part into
    // memory.
    if (old > kMaxTokenBytes && !readingWhole_)
        throwXlsxPartTooLarge(part_, QStringLiteral("a single tag or text runs past 4 MB, far longer than any cell or "
                                                    "tag of a workbook"));
    buffer_.resize(old + kChunk);
    const qint64 got = device_->read(buffer_.data() + old, kChunk);
    buffer_.resize(old + std::max<qint64>(got, 0));
    if (got < 0)
        fail("the part is damaged");
    if (got == 0)
        atEnd_ = true;
    bytesRead_ += std::max<qint64>(got, 0);
    // A negative limit switches the check off.
    if (maxPartBytes_ >= 0 && bytesRead_ > maxPartBytes_)
        throwXlsxPartInflatedPast(part_, maxPartBytes_);
    return got > 0;
}

// Takes and returns offsets from pos_, which stay right when fill() moves the buffer.
qsizetype XmlByteScanner::find(QByteArrayView needle, qsizetype from) {
    for (;;) {
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(pos_ + from);
        const qsizetype at = rest.indexOf(needle);
        if (at >= 0)
            return from + at;
        // The needle may be split across two chunks, so the search resumes its length less one
        // before the end: with 100 bytes searched for "-->", it goes on at 98.
        from = std::max(from, buffer_.size() - pos_ - needle.size() + 1);
        if (!fill())
            return -1;
    }
}

// A ">" inside a quoted value does not end the tag. The offset and the open quote survive a
// refill, so no byte is scanned twice; the data pointer is fetched again each round because fill()
// may move the buffer.
qsizetype XmlByteScanner::tagEnd() {
    qsizetype i = 1;
    char quote = 0;
    for (;;) {
        const char *data = buffer_.constData() + pos_;
        const qsizetype size = buffer_.size() - pos_;
        for (; i < size; ++i) {
            const char c = data[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '>') {
                return i;
            } else if (c == '"' || c == '\'') {
                quote = c;
            }
        }
        if (!fill())
            return -1;
    }
}

XmlByteScanner::Token XmlByteScanner::next() {
    // An element such as <c/> is reported as a start and, on the next call, as an end. The name is
    // still that of the start tag, and the depth is lowered here because endTag() is not involved.
    if (pendingEnd_) {
        pendingEnd_ = false;
        --depth_;
        return Token::endElement;
    }
    for (;;) {
        if (pos_ >= buffer_.size() && !fill())
            return Token::endOfDocument;
        if (buffer_[pos_] != '<') {
            // The view is made after the search, since find() may refill the buffer. Text that is
            // not followed by a tag runs to the end of the part.
            qsizetype end = find("<", 0);
            if (end < 0)
                end = buffer_.size() - pos_;
            const QByteArrayView raw(buffer_.constData() + pos_, end);
            pos_ += end;
            text_ = decoded(raw, textScratch_);
            return Token::text;
        }
        // Nine bytes are the length of "<![CDATA[", the longest opening to tell apart. Near the
        // end of the part fewer may be left.
        while (buffer_.size() - pos_ < 9 && fill()) {}
        const QByteArrayView head = QByteArrayView(buffer_).sliced(pos_, std::min<qsizetype>(9, buffer_.size() - pos_));
        if (head.size() < 2)
            return Token::endOfDocument; // a document cut short ends here
        if (head[1] == '?') {
            const qsizetype end = find("?>", 2);
            if (end < 0)
                return Token::endOfDocument;
            pos_ += end + 2;
            continue;
        }
        if (head[1] == '!') {
            if (head.startsWith("<!--")) {
                // The search starts behind the opening, so its own dashes cannot count as part of
                // the closing. Text around a comment arrives as two tokens.
                const qsizetype end = find("-->", 4);
                if (end < 0)
                    return Token::endOfDocument;
                pos_ += end + 3;
                continue;
            }
            if (head.startsWith("<![CDATA[")) {
                const qsizetype end = find("]]>", 9);
                if (end < 0)
                    return Token::endOfDocument;
                // Character data is passed on as written, without resolving entities. In
                // "<![CDATA[ab]]>" the closing is found at 11, which gives 2 bytes of text and
                // moves the position by 14.
                text_ = QByteArrayView(buffer_.constData() + pos_ + 9, end - 9);
                pos_ += end + 3;
                return Token::text;
            }
            // With no document type, a part cannot define entities, so decoded() needs to know
            // just the five predefined ones.
            fail("a document type declaration is not read");
        }
        const bool closing = head[1] == '/'; // the view goes when tagEnd() reads more
        const qsizetype end = tagEnd();
        if (end < 0)
            return Token::endOfDocument;
        return closing ? endTag(end) : startTag(end);
    }
}

XmlByteScanner::Token XmlByteScanner::startTag(qsizetype end) {
    // tagEnd() has already brought the whole tag into the buffer and nothing here reads more, so
    // plain pointers are valid throughout.
    const char *p = buffer_.constData() + pos_ + 1;
    const char *stop = buffer_.constData() + pos_ + end;
    const bool empty = stop > p && stop[-1] == '/';
    if (empty)
        --stop;
    const char *q = p;
    while (q < stop && isXmlNameChar(*q))
        ++q;
    if (q == p || (q < stop && !isXmlSpace(*q)))
        fail("a tag has no valid name");
    const QByteArrayView qualified(p, q - p);
    attributes_.clear();
    for (;;) {
        while (q < stop && isXmlSpace(*q))
            ++q;
        if (q >= stop)
            break;
        const char *attributeName = q;
        while (q < stop && isXmlNameChar(*q))
            ++q;
        const QByteArrayView nameView(attributeName, q - attributeName);
        while (q < stop && isXmlSpace(*q))
            ++q;
        if (nameView.isEmpty() || q >= stop || *q != '=')
            fail("an attribute is malformed");
        ++q;
        while (q < stop && isXmlSpace(*q))
            ++q;
        if (q >= stop || (*q != '"' && *q != '\''))
            fail("an attribute value is not quoted");
        const char quote = *q++;
        const char *value = q;
        while (q < stop && *q != quote)
            ++q;
        if (q >= stop)
            fail("an attribute value is not closed");
        // The value is kept raw; attribute() decodes it on request, so attributes nobody asks for
        // cost no decoding.
        const QByteArrayView valueView(value, q - value);
        ++q;
        if (nameView == "xmlns" || nameView.startsWith("xmlns:"))
            continue; // namespace declarations are no attributes of the element
        // Stored without the prefix: "r:id" is found as "id". Where two attributes share a local
        // name, attribute() gives the first.
        attributes_.append({xmlLocalPart(nameView), valueView});
    }
    // The list does not shrink when elements close; depth_ says how many names count. Strings from
    // earlier elements are reused, so a sheet's many cells need few allocations. The name is
    // copied because the buffer may move before the end tag comes.
    if (depth_ == open_.size())
        open_.emplace_back();
    open_[depth_++].assign(qualified.data(), size_t(qualified.size()));
    name_ = xmlLocalPart(qualified);
    pos_ += end + 1;
    pendingEnd_ = empty;
    return Token::startElement;
}

XmlByteScanner::Token XmlByteScanner::endTag(qsizetype end) {
    const char *p = buffer_.constData() + pos_ + 2;
    const char *stop = buffer_.constData() + pos_ + end;
    while (stop > p && isXmlSpace(stop[-1]))
        --stop;
    const QByteArrayView qualified(p, stop - p);
    // Names are compared with their prefixes, and an end tag with no element open is refused too.
    if (depth_ == 0 ||
        !sameBytes(QByteArrayView(open_[depth_ - 1].data(), qsizetype(open_[depth_ - 1].size())), qualified))
        fail("an end tag does not match its start tag");
    --depth_;
    name_ = xmlLocalPart(qualified);
    pos_ += end + 1;
    return Token::endElement;
}

// A missing attribute gives a null view, an empty value a view that is empty but not null. Values
// that need decoding share one scratch buffer, so such a result must be used or copied before the
// next attribute is asked for.
QByteArrayView XmlByteScanner::attribute(QByteArrayView localName) {
    for (const Attribute &a : attributes_)
        if (sameBytes(a.localName, localName))
            return decoded(a.rawValue, attributeScratch_);
    return {};
}

namespace {

// Literal text as XML reads it: a line break written "\r\n" or "\r" is one "\n" (a "&#13;" stays).
void appendLiteral(QByteArray &out, QByteArrayView text) {
    // "a\r\nb\rc" becomes "a\nb\nc"; the line feed after a carriage return is skipped so that the
    // pair counts once.
    for (qsizetype cr = text.indexOf('\r'); cr >= 0; cr = text.indexOf('\r')) {
        out.append(text.first(cr)).append('\n');
        text = text.sliced(cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1);
    }
    out.append(text);
}

} // namespace

namespace {

// Most values and texts are short and plain; one pass over them is cheaper than two searches.
bool needsDecoding(QByteArrayView raw) {
    if (raw.size() > 64)
        return raw.indexOf('&') >= 0 || raw.indexOf('\r') >= 0;
    for (const char c : raw)
        if (c == '&' || c == '\r')
            return true;
    return false;
}

} // namespace

// Text without entities or carriage returns comes back as a view of the input, with no copy;
// otherwise the result lives in the scratch buffer until its next use.
QByteArrayView XmlByteScanner::decoded(QByteArrayView raw, QByteArray &scratch) {
    if (!needsDecoding(raw))
        return raw.isNull() ? QByteArrayView("", 0) : raw;
    qsizetype amp = raw.indexOf('&');
    // Unlike clear(), this keeps the allocated memory for the next value.
    scratch.resize(0);
    qsizetype from = 0;
    while (amp >= 0) {
        // Each round copies the literal stretch before an entity, then its character. For "a&lt;b"
        // the ampersand is at 1 and the semicolon at 4, so "a" and "<" are written and the rest
        // starts at 5.
        appendLiteral(scratch, raw.sliced(from, amp - from));
        const qsizetype semicolon = raw.indexOf(';', amp);
        if (semicolon < 0)
            fail("an entity is not closed");
        const QByteArrayView entity = raw.sliced(amp + 1, semicolon - amp - 1);
        if (entity == "amp")
            scratch.append('&');
        else if (entity == "lt")
            scratch.append('<');
        else if (entity == "gt")
            scratch.append('>');
        else if (entity == "quot")
            scratch.append('"');
        else if (entity == "apos")
            scratch.append('\'');
        else if (entity.startsWith('#')) {
            bool ok = false;
            const uint cp = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                                ? entity.sliced(2).toByteArray().toUInt(&ok, 16)
                                : entity.sliced(1).toByteArray().toUInt(&ok, 10);
            // "&#65;" and "&#x41;" both give "A". Zero, surrogates and numbers beyond Unicode are
            // refused here, as appendCodePoint relies on a valid code point.
            if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                fail("a character reference is invalid");
            appendCodePoint(scratch, char32_t(cp));
        } else {
            fail("an entity is not known");
        }
        from = semicolon + 1;
        amp = raw.indexOf('&', from);
    }
    appendLiteral(scratch, raw.sliced(from));
    return scratch;
}

// To be called right after an element's start token; it consumes everything up to the matching
// end. Text of nested elements is included, and the result is appended to what "out" already
// holds. An empty element ends at once through its pending end.
void XmlByteScanner::readElementText(QByteArray &out) {
    for (int depth = 1; depth > 0;) {
        switch (next()) {
        case Token::startElement: ++depth; break;
        case Token::endElement: --depth; break;
        case Token::text: out.append(text_); break;
        case Token::endOfDocument: return;
        }
    }
}

QByteArrayView XmlByteScanner::ahead() const {
    // While the end of an empty element is still due, the buffer is already past that element, so
    // nothing is shown. The view covers just what has been read so far and holds until the scanner
    // moves on.
    return pendingEnd_ ? QByteArrayView() : QByteArrayView(buffer_).sliced(pos_);
}

// Counts nested elements like readElementText() and has the same precondition. The skipped tags
// still pass through next(), so malformed content in them is refused as well.
void XmlByteScanner::skipElement() {
    for (int depth = 1; depth > 0;) {
        switch (next()) {
        case Token::startElement: ++depth; break;
        case Token::endElement: --depth; break;
        case Token::text: break;
        case Token::endOfDocument: return;
        }
    }
}

} // namespace kto
