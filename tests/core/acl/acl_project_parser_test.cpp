/*
 * Feeds project texts to the readers of AclProjectParser and compares the names, script bodies and
 * flow JSON they return. Most tests write the project through the fixture first, since the readers
 * take a path and open the file themselves, or its working copy if there is one. The flow JSON
 * test at the end works on strings alone and covers the decoding of stored text.
 */
#include "acl/acl_data_file_loader.h"
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"
#include "text/json.h"

namespace kto {
namespace {

using testing::AclProjectFixture;

class AclProjectReaderTest : public AclProjectFixture {};

// One text holds the odd cases together: headers with a second caret in place of their first
// letter, a header without a name, repeated names, names with blanks around them, and a closing
// ^OPEN line that belongs to no listed kind. A change here shifts the expected lists of more than
// one test.
const QByteArray kProject = "@ACL1800\n"
                            "^LAYOUT   Vendors                      40 D.T,\n"
                            "Name ASCII 1 20\n"
                            "^^AYOUT   Vendors                      40 D.T,\n"
                            "Name ASCII 1 20\n"
                            "^LAYOUT   aclpre_Hidden 10 D.T,\n"
                            "^LAYOUT   Orders 10 D.T,\n"
                            "^LAYOUT\n"
                            "^LAYOUT   Tasks_1 10 D.T,\n"
                            "^BATCH   Month End  \n"
                            "[PARENT_FOLDER_ID] 3\n"
                            "OPEN Orders\n"
                            "\n"
                            "^BATCH TamsorScript\n"
                            "^BATCH KTO_FlowScript\n"
                            "^BATCH KTO_FlowScript12\n"
                            "^BATCH KTO_FlowScript1a\n"
                            "^BATCH alpha\n"
                            "^BATCH alpha\n"
                            "^FLOW     Review\n"
                            "[PARENT_FOLDER_ID] 0\n"
                            "\\n{\"version\":\"1.0\",\"tasks\":[]}\n"
                            "^FLOW     Old\n"
                            "{\"a\":\n"
                            "  1}\n"
                            "^LOGFILE  x=\"C:\\Audit\\RunOne.LOG\"\n"
                            "^^OGFILE  path C:/Audit/second.log trailing\n"
                            "^LOGFILE  D:\\Other\\RunOne.LOG\n"
                            "^LOGFILE  no log here .LOGX\n"
                            "^OPEN Vendors\n";

TEST_F(AclProjectReaderTest, ListsNamesOfEachSectionKind) {
    writeProject(kProject);
    // Vendors stands twice but is listed once; the aclpre_ table and the nameless header are
    // dropped, and the rest is sorted.
    EXPECT_EQ(AclProjectParser::getTableNames(project), (QStringList{"Orders", "Tasks_1", "Vendors"}));
    // Scripts keep duplicates, unlike tables, and capitals sort before small letters.
    // KTO_FlowScript and KTO_FlowScript12 are hidden as generated names, but KTO_FlowScript1a
    // stays because its ending is not purely a number.
    EXPECT_EQ(AclProjectParser::getScriptNames(project),
              (QStringList{"KTO_FlowScript1a", "Month End", "alpha", "alpha"}));
    EXPECT_EQ(AclProjectParser::getFlowNames(project), (QStringList{"Old", "Review"}));
    // RunOne.LOG is referred to in two folders and listed once, as only the file name counts. An
    // ending such as .LOGX is no match.
    EXPECT_EQ(AclProjectParser::getLogFileNames(project), (QStringList{"RunOne.LOG", "second.log"}));
    const AclProjectLists lists = AclProjectDataLoader::loadAclProjectData(project);
    EXPECT_EQ(lists.tableNames, (QStringList{"Orders", "Vendors"})); // the task's working table is left out
    EXPECT_EQ(lists.flowNames.size(), 2);
    EXPECT_EQ(AclProjectDataLoader::loadAclProjectData("").tableNames, QStringList{});
    // CR LF and lone CR line ends give the same names
    QByteArray crlf = kProject;
    // replace() changes crlf in place and returns it, so the project is written with the new line
    // ends.
    writeProject(crlf.replace("\n", "\r\n"));
    EXPECT_EQ(AclProjectParser::getScriptNames(project).size(), 4);
    EXPECT_EQ(AclProjectParser::getTableNames(project), (QStringList{"Orders", "Tasks_1", "Vendors"}));
    QByteArray cr = kProject;
    writeProject(cr.replace("\n", "\r"));
    EXPECT_EQ(AclProjectParser::getFlowNames(project), (QStringList{"Old", "Review"}));
}

// A log name with blanks is read whole in each way a log reference stands in the project file.
TEST_F(AclProjectReaderTest, LogNamesWithBlanksAreReadWhole) {
    // The folder goes, with either kind of slash, and so do a leading x= and the quotes. Blanks
    // may stand in the folder too: C:\Audit Files\Walk.LOG gives Walk.LOG.
    const struct {
        const char *line;
        QStringList names;
    } cases[] = {
        {"^LOGFILE  Q4 Walk.LOG", {"Q4 Walk.LOG"}},
        {"^LOGFILE  x=\"C:\\Audit\\Q4 Walk.LOG\"", {"Q4 Walk.LOG"}},
        {"^LOGFILE  x=C:\\Audit\\Q4 Walk.log", {"Q4 Walk.log"}},
        {"^^OGFILE  \"D:/Year End/Q4 Walk.LOG\" kept", {"Q4 Walk.LOG"}},
        {"^LOGFILE  C:\\Audit Files\\Walk.LOG", {"Walk.LOG"}},
        {"^LOGFILE  no log here .LOGX", {}},
    };
    for (const auto &c : cases) {
        writeProject(QByteArray("@ACL1800\n") + c.line + "\n");
        EXPECT_EQ(AclProjectParser::getLogFileNames(project), c.names) << c.line;
    }
}

TEST_F(AclProjectReaderTest, FetchesScriptBodiesAndFlowJson) {
    writeProject(kProject);
    // Only the line break right before the next header is cut. The blank line in front of ^BATCH
    // TamsorScript therefore leaves one LF at the end of the body, and the folder line counts as
    // part of the script.
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Month End"), "[PARENT_FOLDER_ID] 3\nOPEN Orders\n");
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "TamsorScript"), std::nullopt); // header then header
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "Month End  "), std::nullopt);  // asked untrimmed
    EXPECT_EQ(AclProjectParser::getFlowJson(project, "Review"), "{\"version\":\"1.0\",\"tasks\":[]}");
    // This flow has neither a folder line nor the stored \n marker, and its JSON runs over two
    // lines; the break inside is kept.
    EXPECT_EQ(AclProjectParser::getFlowJson(project, "Old"), "{\"a\":\n  1}");
    EXPECT_EQ(AclProjectParser::getFlowJson(project, "Missing"), std::nullopt);

    // Of two sections with the same name, the second is returned when they are adjacent, the first
    // when another section lies between. An empty line after the header gives an empty body, while
    // a header followed at once by another gives no body.
    struct Case {
        QByteArray text;
        QString name;
        std::optional<QString> body;
    } cases[] = {
        {"^BATCH s\nA\nB\n", "s", "A\nB\n"},           // the last section keeps the file's final LF
        {"^BATCH s\nA\nB\n^BATCH t\nC", "s", "A\nB"},  // the next header ends it
        {"^BATCH s\r\nA\r\n^BATCH t\r\n", "s", "A\r"}, // each line keeps its CR
        {"^BATCH s\nfirst\n^BATCH s\nsecond\n^BATCH t\n", "s", "second"},
        {"^BATCH s\nfirst\n^BATCH t\nx\n^BATCH s\nsecond", "s", "first"},
        {"^BATCH s\n\n^BATCH t", "s", ""},
        {"^BATCH s\n^FLOW t", "s", std::nullopt},
    };
    for (const Case &c : cases) {
        writeProject(c.text);
        EXPECT_EQ(AclProjectParser::getScriptContent(project, c.name), c.body) << c.text.toStdString();
    }
}

TEST_F(AclProjectReaderTest, PrefersTheWorkingCopyWhileItExists) {
    writeProject("^BATCH saved\n");
    EXPECT_EQ(AclProjectParser::getActiveAclFilePath(project), project);
    testing::writeBytes(workingCopy(), "^BATCH unsaved\n");
    EXPECT_EQ(AclProjectParser::getActiveAclFilePath(project), workingCopy());
    // An empty working copy counts as well, since existence decides and not content. A project
    // ending .acl still looks for .AC in capitals.
    testing::writeBytes(dir.filePath("lower.AC"), "");
    EXPECT_EQ(AclProjectParser::getActiveAclFilePath(dir.filePath("lower.acl")), dir.filePath("lower.AC"));
    // The readers resolve the path themselves, so the same project path now yields the names of
    // the working copy.
    EXPECT_EQ(AclProjectParser::getScriptNames(project), QStringList{"unsaved"});
    // A path without the project extension comes back unchanged.
    EXPECT_EQ(AclProjectParser::getActiveAclFilePath(dir.filePath("Audit.txt")), dir.filePath("Audit.txt"));
    EXPECT_EQ(AclProjectParser::getTableNames(dir.filePath("Missing.ACL")), QStringList{});
}

TEST_F(AclProjectReaderTest, InvalidUtf8IsReadWithReplacementCharacters) {
    // The byte \xe9 alone is not valid UTF-8. Each such byte turns into one U+FFFD, so \xff\xfe
    // gives two.
    writeProject("^BATCH caf\xe9\n"
                 "OPEN \xff\xfe\n"
                 "^LAYOUT T\xe9st 10 D.T,\nA ASCII 1 10\n"
                 "^LOGFILE C:\\x\\r\xe9sum\xe9.LOG\n");
    const QString replaced = QStringLiteral("caf\uFFFD");
    EXPECT_EQ(AclProjectParser::getScriptNames(project), QStringList{replaced});
    // A name as listed, replacement character included, must still find its section.
    EXPECT_EQ(AclProjectParser::getScriptContent(project, replaced), QStringLiteral("OPEN \uFFFD\uFFFD"));
    EXPECT_EQ(AclProjectParser::getLogFileNames(project), QStringList{QStringLiteral("r\uFFFDsum\uFFFD.LOG")});
    // first() on an empty list is not allowed, so the size is asserted before it.
    ASSERT_EQ(AclProjectParser::getAllTables(project).size(), 1);
    EXPECT_EQ(AclProjectParser::getAllTables(project).first().name, QStringLiteral("T\uFFFDst"));
}

TEST(AclFlowJsonTest, DecodesStoredTextAndRepairsRawControlCharacters) {
    // Blanks before the marker and at the end of the text go; the one right after the marker
    // stays.
    EXPECT_EQ(AclProjectParser::stripFlowJsonStoragePrefix("  \\n {\"a\":1} "), " {\"a\":1}");
    EXPECT_EQ(AclProjectParser::stripFlowJsonStoragePrefix("{\"a\":1}"), "{\"a\":1}");
    // Inside a string a raw line feed survives as a line break, while a raw carriage return and
    // tab are dropped.
    const Json flow = AclProjectParser::decodeFlowJsonString("\\n{\"note\":\"line1\nline2\r\tend\",\"n\":1}");
    EXPECT_EQ(flow["note"], "line1\nline2end");
    EXPECT_EQ(flow["n"], 1);
    // The escaped quote does not end the string, so the line feed after it is escaped; the one
    // after the colon lies outside and stays raw.
    EXPECT_EQ(AclProjectParser::sanitizeJsonControlCharsInStrings("{\"a\\\"\n\":\n1}"), "{\"a\\\"\\n\":\n1}");
    // An array is valid JSON but no flow: the top level must be an object. Broken text raises the
    // same exception type.
    EXPECT_THROW(AclProjectParser::decodeFlowJsonString("[1,2]"), std::runtime_error);
    EXPECT_THROW(AclProjectParser::decodeFlowJsonString("\\n{broken"), std::runtime_error);
}

} // namespace
} // namespace kto
