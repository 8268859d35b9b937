#pragma once

#include "interpreter/deep_json_refusal.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kto {

enum class JsonKind : unsigned char { null, boolean, number, string, array, object };

// A decoded JSON value. A number keeps the text it was written with, so 64-bit ids and long decimals are
// never rounded through a double; an object keeps its members in document order (a repeated key keeps
// its first place and its last value).
struct JsonValue {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    std::string text;              // a string's UTF-8 text, or a number as written
    std::vector<JsonValue> items;  // array elements, or the values of an object's members
    std::vector<std::string> keys; // an object's member keys, parallel to items

    bool isObject() const { return kind == JsonKind::object; }
    bool isArray() const { return kind == JsonKind::array; }
    bool isNull() const { return kind == JsonKind::null; }
    // The member with exactly this key; null when there is none or this is no object.
    const JsonValue *member(std::string_view key) const;
    // The exact member, else the first whose key is equal without regard to letter case.
    const JsonValue *memberIgnoringCase(std::string_view key) const;
};

// Malformed input. `encoding` marks bytes that are not UTF-8, which a file reader reports before any
// JSON grammar.
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(const std::string &message, bool encoding) : std::runtime_error(message), encoding(encoding) {}
    bool encoding;
};

// The events of a document, in order. Strings arrive decoded, numbers as written.
class JsonEventHandler {
public:
    virtual ~JsonEventHandler() = default;
    virtual void nullValue() = 0;
    virtual void booleanValue(bool value) = 0;
    virtual void numberValue(std::string_view literal) = 0;
    virtual void stringValue(std::string &&value) = 0;
    virtual void startObject() = 0;
    virtual void key(std::string &&key) = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;

    // While readJson reads: how many bytes of the document it has read so far (0 otherwise).
    size_t bytesRead() const { return cursor_ ? size_t(*cursor_ - begin_) : 0; }
    // readJson's own: where its document begins and the place it reads at.
    void followReader(const char *begin, const char *const *cursor) {
        begin_ = begin;
        cursor_ = cursor;
    }

private:
    const char *begin_ = nullptr;
    const char *const *cursor_ = nullptr;
};

// Reads exactly one JSON document (RFC 8259; a leading UTF-8 byte-order mark is skipped) and reports it
// to the handler as it goes, so a large file is never held decoded. Throws JsonSyntaxError with the
// line and column of the fault; nesting deeper than kJsonMaxDepth levels is refused.
constexpr int kJsonMaxDepth = kMaxJsonNesting;
void readJson(std::string_view bytes, JsonEventHandler &handler);

// Builds a value from events; reusable after take().
class JsonValueBuilder : public JsonEventHandler {
public:
    JsonValueBuilder();
    ~JsonValueBuilder() override;
    void nullValue() override;
    void booleanValue(bool value) override;
    void numberValue(std::string_view literal) override;
    void stringValue(std::string &&value) override;
    void startObject() override;
    void key(std::string &&key) override;
    void endObject() override;
    void startArray() override;
    void endArray() override;
    // True when a whole value has been built and no container is open.
    bool complete() const;
    JsonValue take();

private:
    struct Open;
    void open(JsonKind kind);
    void closeContainer();
    void place(JsonValue &&value);
    std::vector<Open> stack_;
    JsonValue result_;
    bool complete_ = false;
};

// The whole document as a value. Throws JsonSyntaxError.
JsonValue parseJsonValue(std::string_view bytes);

// Case-insensitive equality of two UTF-8 keys (ASCII fast path, Unicode lower case otherwise).
bool jsonKeysEqualIgnoringCase(std::string_view a, std::string_view b);
std::string jsonKeyLowered(std::string_view key);

// Compact JSON (no white space), numbers as written, keys in order.
std::string compactJson(const JsonValue &value);
// Indented by two spaces a level, one member or element a line, ": " after each key.
std::string prettyJson(const JsonValue &value);
// The start of a document as prettyJson writes it, read as events and ended once at least `maxBytes` are
// written, so a large document is never held decoded for its first lines. Throws JsonSyntaxError for a
// fault met before the end; repeated keys are written as often as they stand.
std::string prettyJsonPrefix(std::string_view bytes, size_t maxBytes);

} // namespace kto
