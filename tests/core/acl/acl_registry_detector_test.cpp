/*
 * Checks how registry values, query output and a list of usual folders lead to the path of
 * aclwin.exe, and how a typed path is validated. The detector asks for files through the
 * replaceable function fileExists, which FakeFiles swaps for a fixed set, so results do not depend
 * on the machine. The validation takes its own file check as an argument.
 */
#include "acl/acl_registry_detector.h"

#include "core/model/qt_print.h"

#include <QSet>
#include <gtest/gtest.h>

namespace kto {
namespace {

// Files that "exist" for one test.
class FakeFiles {
public:
    // The hook is shared by the whole program, so the previous one is saved here and put back by
    // the destructor. Instances must end in reverse order of creation, or an older fake would be
    // restored.
    explicit FakeFiles(const QSet<QString> &files) : saved_(AclRegistryDetector::fileExists) {
        // The set is captured by value because the argument may be a temporary that is gone when
        // the hook is called.
        AclRegistryDetector::fileExists = [files](const QString &path) { return files.contains(path); };
    }
    ~FakeFiles() { AclRegistryDetector::fileExists = saved_; }

private:
    std::function<bool(const QString &)> saved_;
};

TEST(AclRegistryDetector, RegistryValuesToExecutables) {
    FakeFiles files({"C:\\ACL\\aclwin.exe", "D:\\Tools\\ACL\\bin\\ACLWin.exe"});
    // Quotes are removed, and a folder is searched directly and in its bin subfolder. The right
    // file name is not enough: C:\Other\aclwin.exe is not in the set and gives nothing.
    const struct {
        QString value;
        std::optional<QString> path;
    } cases[] = {
        {"\"C:\\ACL\"", "C:\\ACL\\aclwin.exe"},
        {"C:\\ACL\\unins000.exe", "C:\\ACL\\aclwin.exe"}, // an uninstaller names the install folder
        {"C:\\ACL\\aclwin.exe", "C:\\ACL\\aclwin.exe"},
        {"D:\\Tools\\ACL", "D:\\Tools\\ACL\\bin\\ACLWin.exe"},
        {"C:\\Other\\aclwin.exe", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AclRegistryDetector::_extractAclPath(c.value), c.path) << c.value.toStdString();
}

TEST(AclRegistryDetector, ParsesQueryOutput) {
    FakeFiles files({"C:\\Program Files\\ACL Zivavador\\aclwin.exe"});
    const QString uninstall = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{1234}\r\n"
                              "    DisplayName    REG_SZ    ACL Zivavador\r\n"
                              "    InstallLocation    REG_SZ    C:\\Program Files\\ACL Zivavador\\\r\n";
    EXPECT_EQ(AclRegistryDetector::_parseRegistryOutput(uninstall), std::nullopt); // the trailing "\" finds no file
    const QString located = "    InstallLocation    REG_SZ    C:\\Program Files\\ACL Zivavador\r\n";
    // The blanks in the folder name must not cut the value short.
    EXPECT_EQ(AclRegistryDetector::_parseRegistryOutput(located), "C:\\Program Files\\ACL Zivavador\\aclwin.exe");
    // The App Paths key names aclwin.exe but no existing file: not taken.
    EXPECT_EQ(AclRegistryDetector::_parseRegistryOutput(
                  "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\aclwin.exe\r\n"),
              std::nullopt);
}

TEST(AclRegistryDetector, CommonPathsInOrder) {
    {
        // Both files exist, so the result shows which folder is tried first. The block restores
        // the hook before the next fake is set.
        FakeFiles files({"C:\\ACL\\aclwin.exe", "C:\\Program Files (x86)\\ACL\\aclwin.exe"});
        EXPECT_EQ(AclRegistryDetector::_searchCommonPaths(), "C:\\ACL\\aclwin.exe");
    }
    EXPECT_EQ(AclRegistryDetector::commonPaths().size(), 14);
    EXPECT_EQ(AclRegistryDetector::registryQueries().size(), 5);
    FakeFiles none({});
    // No cmd and no registry here: the search finds nothing and never fails.
    EXPECT_EQ(AclRegistryDetector::detectAclInstallation(), std::nullopt);
}

TEST(AclSettings, ValidatesThePathAsTyped) {
    // This lookup is exact in case, so accepting ACLWIN.EXE shows that the name check ignores
    // case.
    const QSet<QString> files{"C:\\ACL\\ACLWIN.EXE", "C:\\ACL\\notes.txt", "/opt/acl/aclwin.exe"};
    auto exists = [&](const QString &path) { return files.contains(path); };
    // An empty path is invalid but carries no message.
    EXPECT_EQ(validateAclPath("", exists), AclPathValidation({false, std::nullopt}));
    EXPECT_EQ(validateAclPath("C:\\ACL\\ACLWIN.EXE", exists), AclPathValidation({true, std::nullopt}));
    EXPECT_EQ(validateAclPath("C:\\ACL\\notes.txt", exists),
              AclPathValidation({false, "Selected file is not aclwin.exe"}));
    // The trailing blank is not trimmed, so the lookup fails.
    EXPECT_EQ(validateAclPath("C:\\ACL\\aclwin.exe ", exists), AclPathValidation({false, "File does not exist"}));
    EXPECT_EQ(validateAclPath("/opt/acl/aclwin.exe", exists), AclPathValidation({true, std::nullopt}));
}

} // namespace
} // namespace kto
