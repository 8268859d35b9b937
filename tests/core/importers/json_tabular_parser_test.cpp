#include "importers/import_column_names.h"
#include "importers/json/json_document.h"
#include "importers/json/json_tabular_parser.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Row = QHash<QString, QString>;

JsonValue parse(const char *text) { return parseJsonValue(text); }

QStringList labels(const JsonTabularParseResult &result) {
    QStringList out;
    for (const JsonDataPathOption &option : result.dataPaths)
        out.append(option.label);
    return out;
}

TEST(JsonDocument, NumbersKeepTheirTextAndStringsDecode) {
    const JsonValue value = parse(R"({"id": 9007199254740993123, "amount": -0.1000000000000000055511151231257827,
        "big": 1e400, "s": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\ud800x", "t": true, "n": null, "dup": 1, "dup": 2})");
    EXPECT_EQ(value.member("id")->text, "9007199254740993123");
    EXPECT_EQ(value.member("amount")->text, "-0.1000000000000000055511151231257827");
    EXPECT_EQ(value.member("big")->text, "1e400"); // out of a double's range, yet no failure
    EXPECT_EQ(value.member("s")->text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
    EXPECT_EQ(value.keys, (std::vector<std::string>{"id", "amount", "big", "s", "t", "n", "dup"}));
    EXPECT_EQ(value.member("dup")->text, "2"); // a repeated key keeps its place and its last value
    EXPECT_EQ(compactJson(value).substr(0, 26), R"({"id":9007199254740993123,)");
    EXPECT_EQ(prettyJson(parse(R"({"a":[1,{}],"b":[]})")), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(JsonDocument, RefusesMalformedInputWithItsPosition) {
    const struct {
        std::string text;
        std::string message;
        bool encoding;
    } cases[] = {
        {"", "Unexpected end of input at line 1, column 1", false},
        {"[1,]", "Unexpected character at line 1, column 4", false},
        {"{\"a\":1,\n \"b\" 2}", "Expected \":\" after a member name at line 2, column 6", false},
        {"[01]", "Expected \",\" or \"]\" at line 1, column 3", false},
        {"[1.]", "Expected a digit after the decimal point at line 1, column 4", false},
        {"\"a\x01\"", "Control character in string at line 1, column 3", false},
        {"[1] 2", "Unexpected character after the end of the document at line 1, column 5", false},
        {"[\"\xC3\x28\"]", "Invalid UTF-8 byte at line 1, column 3", true},
        {"[\"\xED\xA0\x80\"]", "Invalid UTF-8 byte at line 1, column 3", true}, // an encoded surrogate
        {std::string(600, '['), "Nesting too deep at line 1, column 129", false},
    };
    for (const auto &c : cases) {
        try {
            parseJsonValue(c.text);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 20);
        } catch (const JsonSyntaxError &error) {
            EXPECT_EQ(error.what(), c.message) << c.text.substr(0, 20);
            EXPECT_EQ(error.encoding, c.encoding) << c.text.substr(0, 20);
        }
    }
    EXPECT_EQ(parseJsonValue("\xEF\xBB\xBF[1]").items.size(), 1u); // a byte-order mark is skipped
}

TEST(JsonTabularParser, FindsSortsAndSelectsRecordPaths) {
    const QString doc = R"({"meta": {"tags": ["x"]}, "data": [{"a": 1}], "empty": [], "rows": [[1]]})";
    JsonTabularParseResult result = JsonTabularParser::parseDocument(doc, {});
    EXPECT_EQ(labels(result), (QStringList{"$.data", "$.meta.tags", "$.rows"}));
    EXPECT_EQ(result.selectedPathLabel, "$.data");
    EXPECT_EQ(JsonTabularParser::parseDocument(doc, {"meta", "tags"}).selectedPathLabel, "$.meta.tags");
    result = JsonTabularParser::parseDocument(doc, {"gone"}); // falls back without an error
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(result.selectedPathLabel, "$.data");

    result = JsonTabularParser::parseDocument(QString(R"([{"a": {"b": [1]}}])"), {});
    EXPECT_EQ(labels(result), QStringList{"$ (root)"}); // arrays inside arrays are never offered
    EXPECT_EQ(result.selectedPathLabel, "$ (root)");

    const QString six = R"({"a":{"b":{"c":{"d":{"e":{"f":[1]}}}}}})";
    const QString seven = R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":[1]}}}}}}})";
    EXPECT_EQ(labels(JsonTabularParser::parseDocument(six, {})), QStringList{"$.a.b.c.d.e.f"});
    EXPECT_TRUE(JsonTabularParser::parseDocument(seven, {}).error->startsWith("No array found in JSON."));
    EXPECT_EQ(formatJsonPathLabel({"a.b", "c"}), "$.a.b.c");
}

TEST(JsonTabularParser, BuildsRowsFromObjectsArraysAndPlainValues) {
    const struct {
        const char *doc;
        int maxRows;
        QStringList headers;
        QList<Row> rows;
    } cases[] = {
        {"[1, 2.50, 3]", 50, {"value"}, {{{"value", "1"}}, {{"value", "2.50"}}, {{"value", "3"}}}},
        {R"([{"Name": "a"}, {"name": "b", "age": 3}])",
         50,
         {"Name", "age"},
         {{{"Name", "a"}, {"age", ""}}, {{"Name", "b"}, {"age", "3"}}}},
        {R"([{"a": {"b": {"c": 1}, "d": {}}, "e": null, "f": [1, 2]}])",
         50,
         {"a.b.c", "f"},
         {{{"a.b.c", "1"}, {"f", "[1,2]"}}}},
        {R"([[1, 2], [3], "x", [4, 5, 6]])",
         50,
         {"Column_1", "Column_2", "Column_3"},
         {{{"Column_1", "1"}, {"Column_2", "2"}, {"Column_3", ""}},
          {{"Column_1", "3"}, {"Column_2", ""}, {"Column_3", ""}},
          {{"Column_1", "4"}, {"Column_2", "5"}, {"Column_3", "6"}}}},
        {R"([1, {"a": 1}, true, null])",
         50,
         {"value"},
         {{{"value", "1"}}, {{"value", R"({"a":1})"}}, {{"value", "true"}}, {{"value", ""}}}},
        {R"([{"a": 1}, {"a": 2}, {"b": 3}, {"c": 4}, {"d": 5}])",
         2,
         {"a", "b", "c", "d"},
         {{{"a", "1"}, {"b", ""}, {"c", ""}, {"d", ""}}, {{"a", "2"}, {"b", ""}, {"c", ""}, {"d", ""}}}},
        {R"([{"k": 123456789012345678901234567890, "a.b": 1, "a": {"b": 2}}])",
         50,
         {"k", "a.b"},
         {{{"k", "123456789012345678901234567890"}, {"a.b", "2"}}}},
    };
    for (const auto &c : cases) {
        const JsonTabularParseResult result = JsonTabularParser::parseDocument(QString(c.doc), {}, c.maxRows);
        EXPECT_FALSE(result.hasError()) << c.doc;
        EXPECT_EQ(result.headers, c.headers) << c.doc;
        EXPECT_EQ(result.rows, c.rows) << c.doc;
    }
    // Eight levels: one column named by the first seven keys, holding the last level's JSON.
    const JsonTabularParseResult deep =
        JsonTabularParser::parseDocument(QString(R"([{"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":1}}}}}}}}])"), {});
    EXPECT_EQ(deep.headers, QStringList{"a.b.c.d.e.f.g"});
    EXPECT_EQ(deep.rows.first().value("a.b.c.d.e.f.g"), R"({"h":1})");
}

TEST(JsonTabularParser, ReportsWhyNoTableCanBeBuilt) {
    EXPECT_TRUE(JsonTabularParser::parseDocument(QString(), {}).error->startsWith("Invalid JSON: "));
    EXPECT_TRUE(JsonTabularParser::parseDocument(QString("{\"a\": "), {}).error->startsWith("Invalid JSON: "));
    const JsonTabularParseResult none = JsonTabularParser::parseDocument(QString(R"({"n": 1})"), {});
    EXPECT_EQ(*none.error, R"(No array found in JSON. Use an array of objects, e.g. [{"col": "val"}, ...].)");
    EXPECT_TRUE(none.dataPaths.isEmpty());
    EXPECT_EQ(none.selectedPathLabel, "$ (root)");
}

TEST(JsonTabularParser, LooksUpSourceKeysAndPrettyPrints) {
    const JsonValue user = parse(R"({"user": {"name": "x"}, "a.b": 1, "a": {"b": 2}})");
    EXPECT_EQ(JsonTabularParser::valueAtSourceKey(user, QString(" User.Name "))->text, "x");
    EXPECT_EQ(JsonTabularParser::valueAtSourceKey(user, QString("a.b"))->text, "1");
    EXPECT_EQ(JsonTabularParser::valueAtSourceKey(user, QString("user.missing")), nullptr);
    EXPECT_EQ(JsonTabularParser::valueAtSourceKey(user, QString("  ")), nullptr);
    EXPECT_EQ(JsonTabularParser::resolveNodeAtPath(user, {"user", "name", "deeper"}), nullptr);

    const QString plain(12001, QLatin1Char('x'));
    EXPECT_EQ(JsonTabularParser::prettyPrintForPreview(plain), QString(12000, 'x') + "\n\u2026 (truncated)");
    EXPECT_EQ(JsonTabularParser::prettyPrintForPreview("[1,2]"), "[\n  1,\n  2\n]");
}

TEST(JsonTabularParser, ALargeDocumentIsPreviewedFromItsStartAsTheWholeWouldBe) {
    // Past 4 MB only the start is re-indented; it must read exactly as the whole document's pretty text.
    std::string big = R"({"meta": {}, "empty": [], "rows": [)";
    for (int i = 0; big.size() < (5u << 20); ++i)
        big += (i ? "," : "") + std::string(R"({"id": 90071992547409)") + std::to_string(i % 10) +
               R"(, "n": "Tab\t\"q\" \u00e9", "tags": [true, null, 1.50e3], "o": {"k": {}}})";
    big += "]}";
    const QString whole = QString::fromStdString(prettyJson(parseJsonValue(big)));
    EXPECT_EQ(JsonTabularParser::prettyPrintBytesForPreview(std::string_view(big)),
              whole.left(12000) + "\n\u2026 (truncated)");
    EXPECT_EQ(QString::fromStdString(prettyJsonPrefix(R"({"a": [1, {}], "b": {"c": []}})", 1000)),
              QString::fromStdString(prettyJson(parseJsonValue(R"({"a": [1, {}], "b": {"c": []}})"))));
    // A fault beyond the start is the tabular parser's to report; one within it shows the text as written.
    EXPECT_TRUE(
        JsonTabularParser::prettyPrintBytesForPreview(std::string_view(big + "x")).startsWith("{\n  \"meta\": {},"));
    const std::string broken = "{\"a\": [1,, 2]" + std::string(5u << 20, ' ');
    EXPECT_TRUE(JsonTabularParser::prettyPrintBytesForPreview(std::string_view(broken)).startsWith("{\"a\": [1,, 2]"));
}

TEST(SanitizeImportColumnNames, MakesUniqueSafeNames) {
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{" Order ID ", "1st", "", "a--b", "Name", "NAME", "__", "\u00dcnits"},
         {"Order_ID", "c_1st", "Column_3", "a_b", "Name", "NAME_2", "Column_7", "nits"}},
        {{"a", "A", "a"}, {"a", "A_2", "a_3"}},
        {{"", "Column_1"}, {"Column_1", "Column_1_2"}},
        {{"x", "\u00e9\u00e8!"}, {"x", "Column_2"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitizeImportColumnNames(c.in), c.out) << c.in.join(',').toStdString();
}

} // namespace
