/*
 * Drives the settings page through its real widgets and checks what comes out: the finished
 * signal, the notices on the page and the JSON file on disk. A test makes a settings record, opens
 * the page on it, finds the controls by object name and clicks save or the back arrow. The page
 * works on the caller's record by reference, so memory and disk can differ until a save. The
 * fixture's helpers read the file and the notices, which lets a test tell what was shown from what
 * was stored.
 */
#include "shell/settings_page.h"
#include "support/temp_app_support.h"
#include "widgets/notice.h"
#include "text/json.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace kto;

namespace {

class SettingsPageTest : public test::TempAppSupport {
protected:
    // Reads the file afresh on each call, so a check after a click sees what the save put on disk
    // and not what the page holds. A file that cannot be opened gives a default-constructed Json
    // instead of an error here.
    static Json storedJson() {
        QFile f(AppSettings::settingsFilePath());
        return f.open(QIODevice::ReadOnly) ? Json::parse(f.readAll().toStdString()) : Json();
    }
    static QStringList notices(QWidget &w) {
        QStringList out;
        for (QLabel *l : w.findChildren<QLabel *>(Notice::objectName()))
            out.append(l->text());
        return out;
    }
};

TEST_F(SettingsPageTest, SaveWritesTheEditedRecordAndKeepsAnUntouchedSystemTheme) {
    AppSettings stored;
    stored.themeMode = "system";
    ASSERT_TRUE(stored.save());
    AppSettings settings = AppSettings::load();
    SettingsPage page(settings);
    page.show();
    // The combo shows a concrete theme although the record holds "system". The save must not write
    // the shown value back, or an untouched setting would turn into a fixed theme.
    EXPECT_EQ(page.findChild<QComboBox *>("themeMode")->currentText(), "Light");
    // Empty until the signal arrives, which keeps "never emitted" apart from "emitted with false".
    std::optional<bool> result;
    QObject::connect(&page, &SettingsPage::finished, [&](bool saved) { result = saved; });
    page.findChild<QCheckBox *>("Snap to Grid")->setChecked(true);
    page.findChild<QCheckBox *>("Check for updates on startup")->setChecked(false);
    page.findChild<QPushButton *>("saveSettings")->click();
    ASSERT_EQ(result, true);
    const Json json = storedJson();
    EXPECT_EQ(json["snapToGrid"], true);
    EXPECT_EQ(json["checkForUpdatesOnStartup"], false);
    EXPECT_EQ(json["themeMode"], "system");
    EXPECT_TRUE(notices(page).contains("Settings saved successfully"));

    auto *combo = page.findChild<QComboBox *>("themeMode");
    combo->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand to play the user's pick of index 1.
    emit combo->activated(1);
    page.findChild<QPushButton *>("saveSettings")->click();
    EXPECT_EQ(storedJson()["themeMode"], "dark");
}

// The page was opened on a record read before another page stored the ACL set-up; its save keeps that.
TEST_F(SettingsPageTest, SaveStoresThisPagesFieldsOverWhatOthersSavedMeanwhile) {
    AppSettings settings;
    ASSERT_TRUE(settings.save());
    SettingsPage page(settings);
    ASSERT_TRUE(AppSettings::update([](AppSettings &s) {
        s.aclRaruzazizEnabled = true;
        s.aclExecutablePath = QStringLiteral("/opt/acl/aclwin.exe");
    }));
    page.findChild<QCheckBox *>("Snap to Grid")->setChecked(true);
    page.findChild<QPushButton *>("saveSettings")->click();
    const Json json = storedJson();
    EXPECT_EQ(json["snapToGrid"], true);
    EXPECT_EQ(json["aclRaruzazizEnabled"], true);
    EXPECT_EQ(json["aclExecutablePath"], "/opt/acl/aclwin.exe");
    // Nothing in this test puts the path into this record directly, so it can only have arrived
    // through the page's save.
    EXPECT_EQ(settings.aclExecutablePath, QStringLiteral("/opt/acl/aclwin.exe")) << "the record is the stored one";
}

TEST_F(SettingsPageTest, LeavingWithTheBackArrowWritesNothing) {
    AppSettings settings;
    ASSERT_TRUE(settings.save());
    SettingsPage page(settings);
    std::optional<bool> result;
    QObject::connect(&page, &SettingsPage::finished, [&](bool saved) { result = saved; });
    page.findChild<QCheckBox *>("Snap to Grid")->setChecked(true);
    // The tick reaches the caller's record at once, before any save. At the end the record says
    // true while the file still says false.
    EXPECT_TRUE(settings.snapToGrid) << "the record is edited in place";
    page.findChild<QToolButton *>("settingsBack")->click();
    EXPECT_EQ(result, false);
    EXPECT_EQ(storedJson()["snapToGrid"], false);
}

TEST_F(SettingsPageTest, AFailedSaveKeepsThePageOpenWithSaveEnabled) {
    // A plain file stands where the support folder should be. Nothing can be created beneath a
    // file, so the save fails even for a user whom permission bits would not stop.
    QFile blocker(supportFile("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserFolders::setAppSupportOverride(blocker.fileName());
    AppSettings settings;
    SettingsPage page(settings);
    page.show();
    bool finished = false;
    QObject::connect(&page, &SettingsPage::finished, [&] { finished = true; });
    auto *save = page.findChild<QPushButton *>("saveSettings");
    save->click();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(notices(page).contains("Failed to save settings"));
    // The button has to be usable again, with its normal caption, so that the user can retry.
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), "Save Settings");
}

} // namespace
