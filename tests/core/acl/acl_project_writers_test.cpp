/*
 * Saves and deletes scripts and flows in a project file and compares the whole file byte for byte
 * afterwards. The later tests cover the rules around a write: names and bodies that would open a
 * new section are refused, the old text goes to a .bak file before the project is replaced, and
 * nothing is written while a working copy exists. FileSizeLimit makes a write fail partway for the
 * backup test.
 */
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

namespace kto {
namespace {

using testing::AclProjectFixture;

class AclProjectWritersTest : public AclProjectFixture {};

TEST_F(AclProjectWritersTest, ScriptWritersGoldenTexts) {
    // A replaced script keeps its header line as it stands, blanks included, and the line ends of
    // other sections. Names match by exact case, and of two equal names only the first section
    // changes. A new script is put after an added line break, so a file that already ends in one
    // gets a blank line. Deleting an unknown script returns false and leaves the text alone.
    struct Case {
        const char *before;
        bool save; // else delete
        const char *name;
        const char *body;
        bool result;
        const char *after;
    } cases[] = {
        {"@ACL1800\n", true, "New", "OPEN T\nCOUNT", true, "@ACL1800\n\n^BATCH New\nOPEN T\nCOUNT"},
        {"@ACL1800", true, "New", "X", true, "@ACL1800\n^BATCH New\nX"},
        {"^BATCH    s\nold\n\n^BATCH t\nT\n", true, "s", "new", true, "^BATCH    s\nnew\n^BATCH t\nT\n"},
        {"^BATCH s\nold\n", true, "s", "[PARENT_FOLDER_ID] 4\nnew", true, "^BATCH s\n[PARENT_FOLDER_ID] 4\nnew"},
        {"^BATCH S\nup\n^BATCH s\nlow\n^BATCH s\nlow2", true, "s", "x", true,
         "^BATCH S\nup\n^BATCH s\nx\n^BATCH s\nlow2"},
        {"^BATCH a\r\nA\r\n^BATCH b\r\nB\r\n", true, "b", "new", true, "^BATCH a\r\nA\r\n^BATCH b\r\nnew"},
        {"@ACL1800\n^BATCH s\nA\n^BATCH t\nB\n", false, "s", "", true, "@ACL1800\n^BATCH t\nB\n\n"},
        {"@ACL1800\n^BATCH t\nB\n^BATCH s\nA\n\n", false, "s", "", true, "@ACL1800\n^BATCH t\nB\n"},
        {"@ACL1800\n^BATCH t\nB\n", false, "s", "", false, "@ACL1800\n^BATCH t\nB\n"},
    };
    for (const Case &c : cases) {
        writeProject(c.before);
        const bool result = c.save ? AclProjectParser::saveScript(project, c.name, c.body)
                                   : AclProjectParser::deleteScript(project, c.name);
        EXPECT_EQ(result, c.result) << c.before;
        EXPECT_EQ(projectText(), QByteArray(c.after)) << c.before;
    }
}

TEST_F(AclProjectWritersTest, FlowWritersGoldenTexts) {
    // Saving a flow rewrites its header in one fixed spacing and keeps the folder number, 12 in
    // the second case, or writes 0 where none was given. Line breaks are taken out of the JSON.
    // Unlike the script writer, it turns CR LF into LF in other sections too and ends the file
    // with a line break.
    struct Case {
        const char *before;
        const char *name;
        const char *json;
        const char *after;
    } cases[] = {
        {"@ACL1800\n", "Review", "{\n  \"a\": 1\r\n}",
         "@ACL1800\n^FLOW     Review\n[PARENT_FOLDER_ID] 0\n\\n{  \"a\": 1}\n"},
        {"^FLOW  Review\n  [PARENT_FOLDER_ID]   12 \n\\n{}\n\n^BATCH s\r\nx", "Review", "{\"b\":2}",
         "^FLOW     Review\n[PARENT_FOLDER_ID] 12\n\\n{\"b\":2}\n^BATCH s\nx\n"},
        {"^FLOW Review\n\\n{}\n", "Review", "{}", "^FLOW     Review\n[PARENT_FOLDER_ID] 0\n\\n{}\n"},
        {"^FLOW Review", "Review", "{}", "^FLOW     Review\n[PARENT_FOLDER_ID] 0\n\\n{}\n"},
    };
    for (const Case &c : cases) {
        writeProject(c.before);
        EXPECT_TRUE(AclProjectParser::saveFlow(project, c.name, c.json)) << c.before;
        EXPECT_EQ(projectText(), QByteArray(c.after)) << c.before;
    }
    // Reads the file that the last case of the loop left behind.
    EXPECT_EQ(AclProjectParser::getFlowJson(project, "Review"), "{}");
    writeProject("^FLOW A\n[PARENT_FOLDER_ID] 0\n\\n{}\n^FLOW B\n\\n{}\n");
    EXPECT_TRUE(AclProjectParser::deleteFlow(project, "A"));
    EXPECT_EQ(projectText(), "^FLOW B\n\\n{}\n\n");
    // The first call removed the flow, so a second finds nothing and says so.
    EXPECT_FALSE(AclProjectParser::deleteFlow(project, "A"));
}

TEST_F(AclProjectWritersTest, RefusesTextThatWouldOpenASection) {
    writeProject("^BATCH s\nx\n");
    const QByteArray before = projectText();
    // A line break or a leading caret could start a header of its own. Names with outer blanks are
    // refused because headers are read trimmed, so such a name could not be found again.
    for (const QString name : {"two\nlines", "cr\rname", "^LAYOUT evil", "", " padded", "tail "}) {
        EXPECT_FALSE(AclProjectParser::saveScript(project, name, "x")) << name.toStdString();
        EXPECT_FALSE(AclProjectParser::saveFlow(project, name, "{}")) << name.toStdString();
    }
    // Blanks before the caret do not hide a header: this body is refused as well.
    EXPECT_FALSE(AclProjectParser::saveScript(project, "s", "OPEN T\n  ^FORMAT T T \"\" \"x.fil\""));
    EXPECT_EQ(projectText(), before);
    // the flow JSON loses its line breaks, so nothing inside it can start a line
    EXPECT_TRUE(AclProjectParser::saveFlow(project, "f", "{\"a\":\"\n^BATCH x\"}"));
    // Had the break in the JSON been kept, a script x would be listed here.
    EXPECT_EQ(AclProjectParser::getScriptNames(project), QStringList{"s"});
}

// Files may grow no larger than `bytes` while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the code under test can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
        // limit again without extra rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while the original
    // still needs them.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A copy of the project that cannot be made whole leaves the earlier backup and the project as they
// were: the backup is made before anything is replaced.
TEST_F(AclProjectWritersTest, ABackupThatCannotBeMadeKeepsTheEarlierOneAndWritesNothing) {
    // About 64 KB against a limit of 16 KB, so copying the old text must fail.
    const QByteArray large = "^BATCH s\n" + QByteArray(64 * 1024, 'x') + "\n";
    writeProject(large);
    testing::writeBytes(project + ".bak", "^BATCH s\nearlier\n");
    // Starts as true, so a false afterwards can come only from saveScript.
    bool saved = true;
    {
        const FileSizeLimit limit(16 * 1024); // the new text fits, a copy of the old one does not
        saved = AclProjectParser::saveScript(project, "s", "new");
    }
    // The limit ended with the block above, so the checks run without it.
    EXPECT_FALSE(saved);
    EXPECT_EQ(testing::readBytes(project + ".bak"), "^BATCH s\nearlier\n");
    EXPECT_EQ(projectText(), large);
}

TEST_F(AclProjectWritersTest, WritesAtomicallyKeepsABackupAndNeverUnderAWorkingCopy) {
    writeProject("^BATCH s\nold\n");
    ASSERT_TRUE(AclProjectParser::saveScript(project, "s", "new"));
    // The backup holds the text from before this save.
    EXPECT_EQ(testing::readBytes(project + ".bak"), "^BATCH s\nold\n");
    EXPECT_EQ(projectText(), "^BATCH s\nnew");
    // no temporary file is left beside the project
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"Audit.ACL", "Audit.ACL.bak"}));

    // a path ending ".ac" writes the project file itself
    EXPECT_TRUE(AclProjectParser::saveScript(dir.filePath("Audit.ac"), "t", "T"));
    EXPECT_TRUE(AclProjectParser::getScriptContent(project, "t"));

    testing::writeBytes(workingCopy(), "^BATCH s\nunsaved\n");
    const QByteArray before = projectText();
    // Each writer must refuse, as readers prefer the working copy and a change to the project
    // would go unseen.
    EXPECT_FALSE(AclProjectParser::saveScript(project, "s", "mine"));
    EXPECT_FALSE(AclProjectParser::deleteScript(project, "s"));
    EXPECT_FALSE(AclProjectParser::saveFlow(project, "f", "{}"));
    EXPECT_FALSE(AclProjectParser::deleteFlow(project, "f"));
    EXPECT_FALSE(AclProjectParser::saveTableLayout(project, "T", {}));
    EXPECT_EQ(projectText(), before);
    EXPECT_EQ(testing::readBytes(workingCopy()), "^BATCH s\nunsaved\n");
    // Needed for the next check: with the working copy still there, the save would be refused for
    // that reason and not for the encoding.
    QFile::remove(workingCopy());

    // a file that is not UTF-8 is left as it is
    writeProject("^BATCH caf\xe9\n");
    // Readers accept such a file with replacement characters, but writing that text back would
    // lose the original byte.
    EXPECT_FALSE(AclProjectParser::saveScript(project, "x", "y"));
    EXPECT_EQ(projectText(), "^BATCH caf\xe9\n");
    EXPECT_FALSE(AclProjectParser::saveScript(dir.filePath("Missing.ACL"), "x", "y"));
    // Saving into a project that does not exist must not create one.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Missing.ACL")));
}

} // namespace
} // namespace kto
