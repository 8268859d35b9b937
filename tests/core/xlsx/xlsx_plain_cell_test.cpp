#include "xlsx/xlsx_plain_cell.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// A read cell as text: "r|t|s|content|text|length", absent attributes as "-".
std::string described(QByteArrayView bytes) {
    const std::optional<XlsxPlainCell> cell = readPlainXlsxCell(bytes);
    if (!cell)
        return "none";
    const auto part = [](QByteArrayView v) { return v.isNull() ? std::string("-") : v.toByteArray().toStdString(); };
    const char *content = cell->content == XlsxPlainCell::Content::value        ? "v"
                          : cell->content == XlsxPlainCell::Content::inlineText ? "is"
                                                                                : "none";
    return part(cell->reference) + "|" + part(cell->type) + "|" + part(cell->style) + "|" + content + "|" +
           part(cell->text) + "|" + std::to_string(cell->length);
}

} // namespace

TEST(XlsxPlainCell, ReadsThePlainFormsAndTheirLength) {
    const struct {
        const char *bytes;
        const char *read;
    } cases[] = {
        {"<c r=\"B2\" s=\"3\" t=\"s\"><v>12</v></c><c>", "B2|s|3|v|12|35"},
        {"<c/>", "-|-|-|none|-|4"},
        {"<c r='A1' />tail", "A1|-|-|none|-|12"},
        {"<c r = \"A1\"\n\tt=\"n\"><v></v></c>", "A1|n|-|v||30"},
        {"<c r=\"A1\"><v/></c>", "A1|-|-|v||18"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a b </t></is></c>", "A1|inlineStr|-|is| a b |70"},
        {"<c t=\"inlineStr\"><is> <t/> </is></c>", "-|inlineStr|-|is||36"},
        {"<c t=\"inlineStr\"><is/></c>", "-|inlineStr|-|is||26"},
        {"<c r=\"C3\">\n  <f t=\"shared\" si=\"0\"/>\n  <v>6.5</v>\n</c>", "C3|-|-|v|6.5|53"},
        {"<c r=\"C3\"><f>SUM(A1:B1)</f><v>3</v></c>", "C3|-|-|v|3|39"},
        {"<c r=\"C3\"><f>1+1</f></c>", "C3|-|-|none|-|24"},
        // Namespace declarations are no attributes; a prefixed one is read by its local name.
        {"<c xmlns:x=\"urn:x\" x:r=\"D4\" r=\"E5\"><v>1</v></c>", "D4|-|-|v|1|47"},
        {"<c r=\"A1\" x=\"a>b&amp;\"><v>\xC3\xA9</v></c>", "A1|-|-|v|\xC3\xA9|36"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(described(c.bytes), c.read) << c.bytes;
}

TEST(XlsxPlainCell, LeavesEveryOtherFormToTheGeneralScanner) {
    for (const char *bytes : {
             "<c r=\"A1\"><v>1&amp;2</v></c>",                  // an entity in the value
             "<c r=\"A&#49;\"><v>1</v></c>",                    // an entity in a read attribute
             "<c r=\"A1\"><v>a\r\nb</v></c>",                   // a line break the scanner rewrites
             "<c r=\"A1\"><v><![CDATA[1]]></v></c>",            // CDATA
             "<c r=\"A1\"><!-- note --><v>1</v></c>",           // a comment
             "<c r=\"A1\"><v>1</v ></c>",                       // an end tag with a blank
             "<c r=\"A1\"><v>1</v></c >",                       //
             "<c r=\"A1\"><f>A1&amp;\"x\"</f><v>1</v></c>",     // an entity in the formula
             "<c r=\"A1\"><v>1</v><f>1</f></c>",                // a formula after the value
             "<c t=\"inlineStr\"><is><r><t>a</t></r></is></c>", // rich-text runs
             "<c t=\"inlineStr\"><is><t>a</t><rPh><t>b</t></rPh></is></c>",
             "<c t=\"inlineStr\"><is><t>a</t><t>b</t></is></c>",
             "<c t=\"inlineStr\"><v>1</v><is><t>a</t></is></c>", // both a value and a string
             "<x:c r=\"A1\"><x:v>1</x:v></x:c>",                 // prefixed elements
             "<col min=\"1\"/>",                                 // another element
             "<c r=A1><v>1</v></c>",                             // malformed: for the scanner to refuse
             "<c r=\"A1\" / >",                                  //
             "<c r=\"A1\"><v>1</v></c",                          // cut off by the end of the bytes
             "<c r=\"A1\"><v>12",                                //
             "<c r=\"A1",                                        //
             "",
         })
        EXPECT_EQ(described(bytes), "none") << bytes;
}

TEST(XlsxPlainCell, ReadsPlainSharedStringItems) {
    const auto read = [](QByteArrayView bytes) {
        const std::optional<XlsxPlainSharedString> item = readPlainXlsxSharedString(bytes);
        return item ? item->text.toByteArray().toStdString() + "|" + std::to_string(item->length) : std::string("none");
    };
    EXPECT_EQ(read("<si><t>Tokyo</t></si><si>"), "Tokyo|21");
    EXPECT_EQ(read("<si>\n <t xml:space=\"preserve\"> x</t>\n</si>"), " x|42");
    EXPECT_EQ(read("<si/>"), "|5");
    EXPECT_EQ(read("<si><t/></si>"), "|13");
    for (const char *bytes :
         {"<si><r><t>a</t></r></si>", "<si><t>a&lt;b</t></si>", "<si><t>a</t><rPh/></si>", "<si><t>a</t>", "<sst>"})
        EXPECT_EQ(read(bytes), "none") << bytes;
}
