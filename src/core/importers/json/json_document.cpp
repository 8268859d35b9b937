#include "importers/json/json_document.h"

#include <QString>
#include <memory>
#include <unordered_map>

namespace kto {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

void appendUtf8(std::string &out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

class Reader {
public:
    Reader(std::string_view bytes, JsonEventHandler &handler)
        : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), handler_(handler) {}

    // Lets the handler see how far the document has been read.
    void follow() { handler_.followReader(begin_, &p_); }

    void run() {
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF && static_cast<unsigned char>(p_[1]) == 0xBB &&
            static_cast<unsigned char>(p_[2]) == 0xBF)
            p_ += 3;
        Next next = Next::value;
        for (;;) {
            switch (next) {
            case Next::value: next = value(); break;
            case Next::key:
                skipSpace();
                if (p_ == end_ || *p_ != '"')
                    fail("Expected a member name in double quotes");
                handler_.key(string());
                skipSpace();
                if (p_ == end_ || *p_ != ':')
                    fail("Expected \":\" after a member name");
                ++p_;
                next = Next::value;
                break;
            case Next::afterValue:
                skipSpace();
                if (stack_.empty()) {
                    if (p_ != end_)
                        fail("Unexpected character after the end of the document");
                    return;
                }
                if (p_ == end_)
                    fail("Unexpected end of input");
                if (*p_ == ',') {
                    ++p_;
                    next = stack_.back() == 'a' ? Next::value : Next::key;
                } else if (*p_ == (stack_.back() == 'a' ? ']' : '}')) {
                    ++p_;
                    close();
                } else {
                    fail(stack_.back() == 'a' ? "Expected \",\" or \"]\"" : "Expected \",\" or \"}\"");
                }
                break;
            }
        }
    }

private:
    enum class Next { value, key, afterValue };

    Next value() {
        skipSpace();
        if (p_ == end_)
            fail("Unexpected end of input");
        switch (*p_) {
        case '{':
            open('o');
            ++p_;
            handler_.startObject();
            skipSpace();
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                close();
                return Next::afterValue;
            }
            return Next::key;
        case '[':
            open('a');
            ++p_;
            handler_.startArray();
            skipSpace();
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                close();
                return Next::afterValue;
            }
            return Next::value;
        case '"': handler_.stringValue(string()); return Next::afterValue;
        case 't':
            literal("true");
            handler_.booleanValue(true);
            return Next::afterValue;
        case 'f':
            literal("false");
            handler_.booleanValue(false);
            return Next::afterValue;
        case 'n':
            literal("null");
            handler_.nullValue();
            return Next::afterValue;
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                handler_.numberValue(number());
                return Next::afterValue;
            }
            fail("Unexpected character");
        }
    }

    [[noreturn]] void fail(const char *what, bool encoding = false) const {
        qsizetype line = 1, column = 1;
        for (const char *q = begin_; q < p_ && q < end_; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
                ++column;
            }
        }
        const std::string message =
            p_ >= end_ && !encoding ? std::string("Unexpected end of input") : std::string(what);
        throw JsonSyntaxError(message + " at line " + std::to_string(line) + ", column " + std::to_string(column),
                              encoding);
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    void open(char kind) {
        if (stack_.size() >= static_cast<size_t>(kJsonMaxDepth))
            fail("Nesting too deep");
        stack_.push_back(kind);
    }

    void close() {
        const char kind = stack_.back();
        stack_.pop_back();
        if (kind == 'a')
            handler_.endArray();
        else
            handler_.endObject();
    }

    void literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            fail("Unexpected character");
        p_ += word.size();
    }

    bool digit() const { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; }

    std::string_view number() {
        const char *start = p_;
        if (*p_ == '-')
            ++p_;
        if (!digit())
            fail("Expected a digit");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (digit())
                ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digit())
                fail("Expected a digit after the decimal point");
            while (digit())
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digit())
                fail("Expected a digit in the exponent");
            while (digit())
                ++p_;
        }
        return {start, static_cast<size_t>(p_ - start)};
    }

    unsigned hex4() {
        if (end_ - p_ < 4)
            fail("Incomplete \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("Invalid \\u escape");
        }
        return code;
    }

    // One multi-byte UTF-8 sequence starting at p_, checked (no overlong forms, surrogates or codes
    // beyond U+10FFFF) and copied.
    void utf8Sequence(std::string &out) {
        const auto *s = reinterpret_cast<const unsigned char *>(p_);
        const auto left = end_ - p_;
        int length = 0;
        unsigned min = 0, code = 0;
        if (s[0] >= 0xC2 && s[0] <= 0xDF) {
            length = 2, code = s[0] & 0x1F, min = 0x80;
        } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
            length = 3, code = s[0] & 0x0F, min = 0x800;
        } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
            length = 4, code = s[0] & 0x07, min = 0x10000;
        } else {
            fail("Invalid UTF-8 byte", true);
        }
        if (left < length)
            fail("Invalid UTF-8 byte", true);
        for (int i = 1; i < length; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                fail("Invalid UTF-8 byte", true);
            code = (code << 6) | (s[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            fail("Invalid UTF-8 byte", true);
        out.append(p_, static_cast<size_t>(length));
        p_ += length;
    }

    std::string string() {
        ++p_; // the opening quote
        std::string out;
        for (;;) {
            const char *run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
                   static_cast<unsigned char>(*p_) < 0x80)
                ++p_;
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_)
                fail("Unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c >= 0x80) {
                utf8Sequence(out);
                continue;
            }
            if (c < 0x20)
                fail("Control character in string");
            ++p_; // the backslash
            if (p_ == end_)
                fail("Unterminated string");
            const char escape = *p_++;
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char *mark = p_;
                    p_ += 2;
                    const unsigned low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        p_ = mark; // a lone high surrogate; the next escape stands on its own
                        code = 0xFFFD;
                    }
                } else if (code >= 0xD800 && code <= 0xDFFF) {
                    code = 0xFFFD; // a lone surrogate has no UTF-8 form
                }
                appendUtf8(out, code);
                break;
            }
            default: --p_; fail("Invalid escape in string");
            }
        }
    }

    const char *begin_;
    const char *p_;
    const char *end_;
    JsonEventHandler &handler_;
    std::vector<char> stack_; // 'a' array, 'o' object
};


void writeString(std::string &out, const std::string &text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void write(std::string &out, const JsonValue &value, int indent, int level) {
    const auto newline = [&](int depth) {
        if (indent < 0)
            return;
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * static_cast<size_t>(indent), ' ');
    };
    switch (value.kind) {
    case JsonKind::null: out += "null"; return;
    case JsonKind::boolean: out += value.boolean ? "true" : "false"; return;
    case JsonKind::number: out += value.text; return;
    case JsonKind::string: writeString(out, value.text); return;
    case JsonKind::array:
    case JsonKind::object: {
        const bool object = value.kind == JsonKind::object;
        out.push_back(object ? '{' : '[');
        if (value.items.empty()) {
            out.push_back(object ? '}' : ']');
            return;
        }
        for (size_t i = 0; i < value.items.size(); ++i) {
            if (i)
                out.push_back(',');
            newline(level + 1);
            if (object) {
                writeString(out, value.keys[i]);
                out += indent < 0 ? ":" : ": ";
            }
            write(out, value.items[i], indent, level + 1);
        }
        newline(level);
        out.push_back(object ? '}' : ']');
        return;
    }
    }
}

} // namespace

struct JsonValueBuilder::Open {
    JsonValue value;
    std::string pendingKey;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index; // for large objects only
};

JsonValueBuilder::JsonValueBuilder() = default;
JsonValueBuilder::~JsonValueBuilder() = default;

void JsonValueBuilder::nullValue() { place(JsonValue{}); }

void JsonValueBuilder::booleanValue(bool value) {
    JsonValue v;
    v.kind = JsonKind::boolean;
    v.boolean = value;
    place(std::move(v));
}

void JsonValueBuilder::numberValue(std::string_view literal) {
    JsonValue v;
    v.kind = JsonKind::number;
    v.text.assign(literal);
    place(std::move(v));
}

void JsonValueBuilder::stringValue(std::string &&value) {
    JsonValue v;
    v.kind = JsonKind::string;
    v.text = std::move(value);
    place(std::move(v));
}

void JsonValueBuilder::startObject() { open(JsonKind::object); }
void JsonValueBuilder::key(std::string &&key) { stack_.back().pendingKey = std::move(key); }
void JsonValueBuilder::endObject() { closeContainer(); }
void JsonValueBuilder::startArray() { open(JsonKind::array); }
void JsonValueBuilder::endArray() { closeContainer(); }
bool JsonValueBuilder::complete() const { return complete_ && stack_.empty(); }

JsonValue JsonValueBuilder::take() {
    complete_ = false;
    return std::move(result_);
}

void JsonValueBuilder::open(JsonKind kind) {
    Open frame;
    frame.value.kind = kind;
    stack_.push_back(std::move(frame));
}

void JsonValueBuilder::closeContainer() {
    JsonValue done = std::move(stack_.back().value);
    stack_.pop_back();
    place(std::move(done));
}

void JsonValueBuilder::place(JsonValue &&value) {
    if (stack_.empty()) {
        result_ = std::move(value);
        complete_ = true;
        return;
    }
    Open &top = stack_.back();
    if (top.value.kind == JsonKind::array) {
        top.value.items.push_back(std::move(value));
        return;
    }
    JsonValue &object = top.value;
    // A repeated key keeps its first place and takes the later value, as a decoded map does.
    if (top.index) {
        auto [it, added] = top.index->try_emplace(top.pendingKey, object.keys.size());
        if (!added) {
            object.items[it->second] = std::move(value);
            return;
        }
    } else {
        for (size_t i = 0; i < object.keys.size(); ++i) {
            if (object.keys[i] == top.pendingKey) {
                object.items[i] = std::move(value);
                return;
            }
        }
        if (object.keys.size() >= 16) {
            top.index = std::make_unique<std::unordered_map<std::string, size_t>>();
            for (size_t i = 0; i < object.keys.size(); ++i)
                top.index->emplace(object.keys[i], i);
            top.index->emplace(top.pendingKey, object.keys.size());
        }
    }
    object.keys.push_back(std::move(top.pendingKey));
    object.items.push_back(std::move(value));
}


void readJson(std::string_view bytes, JsonEventHandler &handler) {
    Reader reader(bytes, handler);
    reader.follow();
    struct Unfollow {
        JsonEventHandler &handler;
        ~Unfollow() { handler.followReader(nullptr, nullptr); }
    } unfollow{handler};
    reader.run();
}

JsonValue parseJsonValue(std::string_view bytes) {
    JsonValueBuilder builder;
    readJson(bytes, builder);
    return builder.take();
}

std::string jsonKeyLowered(std::string_view key) {
    if (isAscii(key)) {
        std::string out(key);
        for (char &c : out)
            c = asciiLower(c);
        return out;
    }
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).toLower().toStdString();
}

bool jsonKeysEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i]))
                return false;
        return true;
    }
    return jsonKeyLowered(a) == jsonKeyLowered(b);
}

const JsonValue *JsonValue::member(std::string_view key) const {
    if (kind != JsonKind::object)
        return nullptr;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

const JsonValue *JsonValue::memberIgnoringCase(std::string_view key) const {
    if (const JsonValue *exact = member(key))
        return exact;
    if (kind != JsonKind::object)
        return nullptr;
    for (size_t i = 0; i < keys.size(); ++i)
        if (jsonKeysEqualIgnoringCase(keys[i], key))
            return &items[i];
    return nullptr;
}

std::string compactJson(const JsonValue &value) {
    std::string out;
    write(out, value, -1, 0);
    return out;
}

namespace {

// Writes events as prettyJson writes values, two spaces a level, and stops the reader once enough is out.
class PrettyPrefixWriter : public JsonEventHandler {
public:
    struct Enough {};
    explicit PrettyPrefixWriter(size_t maxBytes) : maxBytes_(maxBytes) {}
    std::string out;

    void nullValue() override { scalar("null"); }
    void booleanValue(bool value) override { scalar(value ? "true" : "false"); }
    void numberValue(std::string_view literal) override { scalar(literal); }
    void stringValue(std::string &&value) override {
        beforeValue();
        writeString(out, value);
        checkEnough();
    }
    void startObject() override { open('{'); }
    void startArray() override { open('['); }
    void key(std::string &&key) override {
        separate();
        writeString(out, key);
        out += ": ";
        keyed_ = true;
    }
    void endObject() override { close('}'); }
    void endArray() override { close(']'); }

private:
    void newline(size_t depth) {
        out.push_back('\n');
        out.append(depth * 2, ' ');
    }
    // A member or element after the first is preceded by ","; each starts on its own line.
    void separate() {
        if (counts_.back()++ > 0)
            out.push_back(',');
        newline(counts_.size());
    }
    void beforeValue() {
        if (keyed_)
            keyed_ = false;
        else if (!counts_.empty())
            separate();
    }
    void scalar(std::string_view text) {
        beforeValue();
        out += text;
        checkEnough();
    }
    void open(char bracket) {
        beforeValue();
        out.push_back(bracket);
        counts_.push_back(0);
    }
    void close(char bracket) {
        const size_t count = counts_.back();
        counts_.pop_back();
        if (count > 0)
            newline(counts_.size());
        out.push_back(bracket);
        checkEnough();
    }
    void checkEnough() {
        if (out.size() >= maxBytes_)
            throw Enough{};
    }

    size_t maxBytes_;
    std::vector<size_t> counts_;
    bool keyed_ = false;
};

} // namespace

std::string prettyJsonPrefix(std::string_view bytes, size_t maxBytes) {
    PrettyPrefixWriter writer(maxBytes);
    try {
        readJson(bytes, writer);
    } catch (const PrettyPrefixWriter::Enough &) {}
    return std::move(writer.out);
}

std::string prettyJson(const JsonValue &value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

} // namespace kto
