/*
 * Checks what UserFolders::provideRuntimeFolder does with XDG_RUNTIME_DIR when it is missing and
 * when it is already set. Each case prepares a temporary folder, points TMPDIR at it, unsets the
 * runtime variable, makes the call and then reads back the variable and the folder. The scoped
 * variables restore the environment after each case, so none sees the result of the one before.
 */
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace kto;

namespace {

// Sets an environment variable for one case and puts back what was there.
class ScopedVariable {
public:
    // had_ keeps "not set" apart from "set to nothing", which the saved bytes alone make easy to
    // confuse.
    ScopedVariable(const char *name, const QByteArray &value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        // A null array unsets the variable, whereas an empty but non-null one sets it to an empty
        // text.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char *name_;
    bool had_;
    QByteArray old_;
};

QString userName() {
    const passwd *user = ::getpwuid(::geteuid());
    // An account without a passwd entry is named by its number.
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
}

} // namespace

// What a run without a session's runtime folder hands Qt, by what already lies where Qt would fall back to.
TEST(UserFolders, ARunWithoutASessionGetsAPrivateRuntimeFolder) {
    enum class There { nothing, openFolder, link };
    const struct {
        const char *name;
        There there;
        bool given;
    } cases[] = {
        {"made when missing", There::nothing, true},
        {"an own folder others could read is closed", There::openFolder, true},
        {"a link there is left for Qt to refuse", There::link, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        // Qt's own fallback is runtime- plus the user name in the temporary folder, so the name
        // has to match that.
        const QString folder = temp.filePath("runtime-" + userName());
        if (c.there == There::openFolder) {
            ASSERT_TRUE(QDir().mkdir(folder));
            // Mode 0755: group and others may read and enter, which the call has to take away.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        } else if (c.there == There::link) {
            ASSERT_TRUE(QDir().mkdir(temp.filePath("elsewhere")));
            ASSERT_TRUE(QFile::link(temp.filePath("elsewhere"), folder));
        }
        // Declared after temp, so TMPDIR is restored before the folder it names is deleted.
        const ScopedVariable tmp("TMPDIR", QFile::encodeName(temp.path()));
        const ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray());
        UserFolders::provideRuntimeFolder();
        if (!c.given) {
            EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
            // The link must still be there: it is neither replaced nor followed, and the variable
            // stays unset.
            EXPECT_TRUE(QFileInfo(folder).isSymLink());
            continue;
        }
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), folder);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        // Any single bit for group or others makes this fail; the owner's bits are not looked at.
        EXPECT_FALSE(QFileInfo(folder).permissions() & others);
    }

    // A session's own folder is kept as it is.
    const ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    UserFolders::provideRuntimeFolder();
    EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), "/run/user/4242");
}
