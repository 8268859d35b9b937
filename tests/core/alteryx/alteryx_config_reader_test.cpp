#include "alteryx/alteryx_config_reader.h"
#include "alteryx/alteryx_unconverted_settings.h"
#include "../model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;
namespace cfg = kto::alteryx_config;

TEST(AlteryxConfigReader, TagTextIsTheFirstElementsTextThatIsNotEmpty) {
    EXPECT_EQ(cfg::tagText(QString("<Configuration><Mode></Mode><Mode> Second </Mode></Configuration>"), "Mode"),
              QString("Second"));
    EXPECT_EQ(cfg::tagText(QString("<Expression><![CDATA[[A] > 1]]></Expression>"), "Expression"), QString("[A] > 1"));
    EXPECT_EQ(cfg::tagText(QString("<Configuration><Mode>Fish &amp; Chips</Mode></Configuration>"), "mode"),
              QString("Fish & Chips"));
    // Not well-formed: what it holds cannot be told.
    EXPECT_EQ(cfg::tagText(QString("<Configuration><Mode>Fish</Mode><Broken>"), "Mode"), std::nullopt);
    EXPECT_EQ(cfg::tagText(QString("<a/>"), "Mode"), std::nullopt);
    EXPECT_EQ(cfg::tagText(std::nullopt, "Mode"), std::nullopt);
    EXPECT_EQ(cfg::tagText(QString(), "Mode"), std::nullopt);
}

TEST(AlteryxConfigReader, AttributesFlagsAndMacroValues) {
    const QString config =
        "<File value=\"C:\\out\\a.csv\" FileFormat=\"0\"/><NoCase value=\"TRUE\"/>"
        "<MatchWholeWord value=\"false\"/><Whole>1</Whole>"
        "<Value name=\"Check Box (84)\"> True </Value><Value name=\"List Box (11)\">\"A\",\"B\"</Value>";
    EXPECT_EQ(cfg::attr(config, "File", "value"), QString("C:\\out\\a.csv"));
    EXPECT_EQ(cfg::attr(config, "File", "missing"), std::nullopt);
    EXPECT_TRUE(cfg::flagTrue(config, "NoCase"));
    EXPECT_TRUE(cfg::flagTrue(config, "Whole"));
    EXPECT_FALSE(cfg::flagTrue(config, "MatchWholeWord"));
    EXPECT_FALSE(cfg::flagTrue(config, "Absent"));
    EXPECT_EQ(cfg::valueNamed(config, "Check Box (84)"), QString("True"));
    EXPECT_TRUE(cfg::valueIsTrue(config, "Check Box (84)"));
    // Parentheses in the name are matched literally, not as a group.
    EXPECT_EQ(cfg::valueNamed(config, "Check Box 84"), std::nullopt);
    EXPECT_EQ(cfg::valueNamed(config, "List Box (11)"), QString("\"A\",\"B\""));
}

TEST(AlteryxConfigReader, MetaInfoFieldsBecomeFieldRecords) {
    const QString meta = "<MetaInfo><RecordInfo><Field name=\"Name\" size=\"30\" type=\"V_WString\"/>"
                         "<Field name=\"Amount\" type=\"Double\"/><Field name=\"Due\" type=\"Date\"/>"
                         "<Field name=\"At\" type=\"DateTime\"/><Field name=\"Ok\" type=\"Bool\"/>"
                         "<Field name=\"Price\" type=\"FixedDecimal\" size=\"19.6\"/></RecordInfo></MetaInfo>";
    const QList<AclField> fields = cfg::aclFieldsFromMetaInfo(cfg::metaInfoFields(meta));
    ASSERT_EQ(fields.size(), 6);
    const struct {
        const char *name, *type;
        qint64 length;
        std::optional<int> decimals;
    } expected[] = {{"Name", "Character", 255, {}}, {"Amount", "Numeric", 24, 2}, {"Due", "Date", 10, {}},
                    {"At", "Datetime", 20, {}},     {"Ok", "Logical", 1, {}},     {"Price", "Numeric", 24, 2}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fields[i].name(), expected[i].name);
        EXPECT_EQ(fields[i].type(), expected[i].type) << expected[i].name;
        EXPECT_EQ(fields[i].startPosition(), i + 1);
        EXPECT_EQ(fields[i].length(), expected[i].length);
        EXPECT_EQ(fields[i].decimals(), expected[i].decimals);
    }
    EXPECT_EQ(cfg::sanitizeTableToken("%%%"), "Alteryx_Input");
    EXPECT_EQ(cfg::sanitizeTableToken("Sales 2024.xlsx"), "Sales_2024_xlsx");
}

// Each read marks the very element and attribute it came from: an attribute read on one element is not read on
// another of the same name, nor on an element of another name. A nested record hands its marks to the one
// around it; what was neither marked, declared nor carried and may change rows is named as the file writes it,
// however deep it sits.
TEST(AlteryxConfigReader, SettingsNoReaderMarkedAreNamedAsWritten) {
    const QString config =
        "<Configuration><Field>Name</Field><Delimeters value=\"|\"/><NumFields value=\"2\" max=\"9\"/>"
        "<File RecordLimit=\"2\" FileFormat=\"0\">a.csv</File><ErrorHandling>Last</ErrorHandling>"
        "<SortInfo locale=\"1033\"><Field field=\"A\" order=\"Asc\"/><Field field=\"B\" order=\"Asc\" "
        "size=\"3\"/></SortInfo><Unique><Field field=\"S\" caseSensitive=\"False\"/></Unique></Configuration>\n"
        "<MetaInfo connection=\"Output\"><RecordInfo/></MetaInfo>";
    const cfg::TreeScope trees;
    cfg::ReadSettings read;
    {
        const cfg::ReadRecord outer;
        {
            const cfg::ReadRecord inner;
            cfg::tagText(config, "Field");
            cfg::attr(config, "NumFields", "value");
            const auto tree = cfg::treeOf(config);
            for (const cfg::Element *field : tree->element("SortInfo")->elements("Field")) {
                field->attribute("field");
                field->attribute("order");
            }
            tree->element("Unique")->element("Field")->attribute("field");
            EXPECT_EQ(inner.settings().marked.size(), 7);
            EXPECT_TRUE(inner.settings().read.isEmpty());
        }
        cfg::tagText(config, "File");
        cfg::noteRead("Delimeters");
        cfg::unnoteRead("Delimeters"); // read, but its value not given
        cfg::noteCarried("ErrorHandling", cfg::kText, {"last"});
        read = outer.settings();
    }
    cfg::noteRead("Outside"); // no record: nothing is noted
    EXPECT_EQ(read.marked.size(), 8);
    EXPECT_TRUE(read.read.isEmpty());
    // The File's text is read, not its limit; a carried value is no setting; the MetaInfo is none of the tool's.
    // An element a mapping read is known to it: another attribute of it is a setting, a false or zero one too.
    EXPECT_EQ(cfg::unconvertedSettings(config, read).join("\n").toStdString(),
              QStringList({"<Delimeters value=\"|\">", "<NumFields max=\"9\">",
                           "<File RecordLimit=\"2\" FileFormat=\"0\">", "<SortInfo locale=\"1033\">",
                           "<Field field=\"B\" size=\"3\">", "<Field field=\"S\" caseSensitive=\"False\">"})
                  .join("\n")
                  .toStdString());
    // Another value of a carried setting is one; another configuration's elements carry no marks of these.
    const QString other = QString(config).replace(">Last<", ">Error<");
    EXPECT_EQ(cfg::unconvertedSettings(other, read).value(0), "<Field>Name</Field>");
    EXPECT_TRUE(cfg::unconvertedSettings(other, read).contains("<ErrorHandling>Error</ErrorHandling>"));

    // A macro's answers: the one asked for is read; another false one is what the tool does without it, another
    // true one is named with the question it answers.
    const QString answers = "<Configuration><Value name=\"Check Box (1)\">True</Value><Value name=\"Check Box "
                            "(2)\">False</Value><Value name=\"Check Box (3)\">True</Value></Configuration>";
    cfg::ReadSettings asked;
    {
        const cfg::ReadRecord record;
        EXPECT_TRUE(cfg::valueIsTrue(answers, "Check Box (1)"));
        asked = record.settings();
    }
    EXPECT_EQ(cfg::unconvertedSettings(answers, asked), QStringList{"<Value name=\"Check Box (3)\">True</Value>"});

    const QString longText = QString(70, 'x');
    const struct {
        const char *config;
        QStringList settings;
    } cases[] = {
        {"<Configuration><Mode>ByPos</Mode></Configuration>", {"<Mode>ByPos</Mode>"}},
        {"<Configuration><Join><Key a=\"1\"/></Join></Configuration>", {"<Key a=\"1\">"}},
        // Empty, false and zero values of elements no mapping read are what the tool does without them; an
        // anchor's name is no value.
        {"<Configuration><Ignore value=\"False\"/><Count>0</Count><Empty/><Info connection=\"Left\"/>"
         "</Configuration>",
         {}},
        // Only the look: listed once, never a stop, what is inside it neither.
        {"<Configuration><Position x=\"1\"/><Colors><Fill rgb=\"red\"/></Colors><Annotation>note</Annotation>"
         "<Box colour=\"blue\"/></Configuration>",
         {}},
        {"<Configuration><Broken></Configuration>", {}}, // not XML: what it holds cannot be told
    };
    for (const auto &c : cases)
        EXPECT_EQ(cfg::unconvertedSettings(QString(c.config), {}), c.settings) << c.config;
    EXPECT_EQ(cfg::unconvertedSettings("<Configuration><Text>" + longText + "</Text></Configuration>", {}),
              QStringList{"<Text>" + QString(60, 'x') + "…</Text>"});
    EXPECT_EQ(cfg::unconvertedSettings(std::nullopt, {}), QStringList());
}
