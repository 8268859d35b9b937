// The ACL mode's screens: the settings page, the generated code dialog and the log viewer, driven as a
// user would; KTO_SCREENSHOT_DIR keeps renders in the light and the dark theme.

#include "../busy_engine.h"
#include "../shell/modal_helper.h"
#include "acl/acl_log_viewer.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_settings_page.h"
#include "acl/generated_acl_code_dialog.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Builds the screen afresh in the light and the dark theme and keeps the renders, as a user opens it.
void render(const std::function<std::unique_ptr<QWidget>()> &make, const QString &name) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        return;
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        std::unique_ptr<QWidget> widget = make();
        widget->show();
        QApplication::processEvents();
        widget->grab().toImage().save(QDir(outDir).filePath(name + "_" + theme->name + ".png"));
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The search for the installation runs system queries that can take seconds: the window goes on
// answering meanwhile, Auto-Detect shows it is searching, and the found path is offered when it is known.
TEST(AclSettingsPage, AutoDetectSearchesOffTheUiThread) {
    AppSettings settings;
    settings.aclRaruzazizEnabled = true;
    settings.aclExecutablePath = "/opt/acl/old.exe"; // no search on opening
    AclSettingsPage page(settings);
    page.store = [](const AclSettingsPage::Change &change) {
        AppSettings stored;
        change(stored);
        return std::optional<AppSettings>(stored);
    };
    page.detect = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return std::optional<QString>("/opt/acl/ACLWin.exe");
    };
    page.show();
    QString offered;
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        offered = box->informativeText();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Yes, Use This Path")
                button->click();
    });
    auto *autoDetect = page.findChild<QPushButton *>("aclAutoDetect");
    test::UiHeartbeat heartbeat;
    autoDetect->click();
    EXPECT_FALSE(autoDetect->isEnabled());
    EXPECT_EQ(autoDetect->text(), "Detecting\u2026");
    test::waitFor([] { return false; }, 300);
    EXPECT_LT(heartbeat.longestGapMs(), test::kAnsweringGapMs);
    ASSERT_TRUE(test::waitFor([&] { return !offered.isEmpty(); }));
    EXPECT_TRUE(offered.contains("/opt/acl/ACLWin.exe"));
    EXPECT_EQ(page.findChild<QLineEdit *>("aclPath")->text(), "/opt/acl/ACLWin.exe");
    EXPECT_TRUE(test::waitFor([&] { return autoDetect->isEnabled(); }));
    EXPECT_EQ(autoDetect->text(), "Auto-Detect");
}

TEST(AclSettingsPage, MasterSwitchIsStoredAtOnceAndTheRestBySave) {
    QTemporaryDir dir;
    AppSettings settings;
    settings.commentDetailLevel = "medium";
    int stored = 0;
    bool storeWorks = true;
    // The stored settings hold a field of another page that this page's record does not know.
    AppSettings file;
    file.themeMode = "dark";
    AclSettingsPage page(settings);
    page.store = [&](const AclSettingsPage::Change &change) -> std::optional<AppSettings> {
        ++stored;
        if (!storeWorks)
            return std::nullopt;
        change(file);
        return file;
    };
    page.detect = [] { return std::optional<QString>(); };
    page.resize(900, 900);
    auto *enabled = page.findChild<QCheckBox *>("aclEnabled");
    auto *card = page.findChild<QWidget *>("aclConfigurationCard");
    page.show();
    EXPECT_TRUE(card->isHidden());
    enabled->click();
    EXPECT_TRUE(settings.aclRaruzazizEnabled);
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(card->isHidden());

    // Edits stay in the page until saved; the path is kept as typed, valid or not.
    const QString exe = writeFile(dir.filePath("aclwin.exe"), "x");
    auto *path = page.findChild<QLineEdit *>("aclPath");
    path->setText(dir.filePath("notes.txt"));
    EXPECT_EQ(page.findChild<QLabel *>("aclPathError")->text(), "File does not exist");
    path->setText(exe);
    EXPECT_TRUE(page.findChild<QLabel *>("aclPathError")->isHidden());
    page.findChild<QRadioButton *>("aclScriptMode")->click();
    EXPECT_FALSE(settings.aclExecutablePath.has_value());
    render(
        [&] {
            auto shown = std::make_unique<AclSettingsPage>(settings);
            shown->store = [](const AclSettingsPage::Change &change) {
                AppSettings stored;
                change(stored);
                return std::optional<AppSettings>(stored);
            };
            shown->resize(900, 900);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "acl_settings");
    bool finished = false;
    QObject::connect(&page, &AclSettingsPage::finished, [&](bool saved) { finished = saved; });
    page.findChild<QPushButton *>("aclSaveSettings")->click();
    EXPECT_TRUE(finished);
    EXPECT_EQ(file.aclExecutablePath, exe);
    EXPECT_TRUE(file.aclRunInScriptMode);
    EXPECT_TRUE(file.aclRaruzazizEnabled);
    EXPECT_EQ(settings.aclExecutablePath, exe);
    EXPECT_TRUE(settings.aclRunInScriptMode);
    EXPECT_EQ(settings.themeMode, "dark") << "the record takes the stored settings";
    EXPECT_EQ(settings.commentDetailLevel, "medium"); // untouched switch keeps the stored level
    page.findChild<QCheckBox *>("Detailed Comments")->click();
    page.findChild<QCheckBox *>("Detailed Comments")->click();
    page.applyToSettings();
    EXPECT_EQ(settings.commentDetailLevel, "low");

    // A master switch that cannot be stored goes back.
    storeWorks = false;
    enabled->click();
    EXPECT_TRUE(settings.aclRaruzazizEnabled);
    EXPECT_TRUE(enabled->isChecked());
}

TEST(GeneratedAclCodeDialog, ButtonsGiveTheChoice) {
    for (const auto &[buttonName, choice] : {std::pair{"aclCodeClose", AclCodeDialogChoice::close},
                                             std::pair{"aclCodeSave", AclCodeDialogChoice::saveAsScript},
                                             std::pair{"aclCodeRun", AclCodeDialogChoice::runInAcl}}) {
        const char *button = buttonName; // a lambda cannot capture a structured binding here
        GeneratedAclCodeDialog dialog("COMMENT hello\nOPEN Claims\n");
        dialog.resize(800, 500);
        if (QString(button) == "aclCodeRun")
            render(
                [] {
                    auto shown = std::make_unique<GeneratedAclCodeDialog>(
                        "COMMENT ----------- Step 1 -- Task001 -- TaskType.openTable -----------\nCLOSE "
                        "SECONDARY\nOPEN Claims\n");
                    shown->resize(800, 500);
                    return std::unique_ptr<QWidget>(std::move(shown));
                },
                "acl_generated_code");
        QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton *>(button)->click(); });
        dialog.exec();
        EXPECT_EQ(dialog.choice(), choice) << button;
    }
}

// A project with a log of four commands on two dates: OPEN Claims, EXTRACT, then OPEN Vendors, COUNT.
QString writeAuditProjectWithLog(const QTemporaryDir &dir) {
    writeFile(dir.filePath("Audit.LOG"), "@ OPEN Claims\n09:00:01 - 03/04/2026\n@ EXTRACT FIELDS ALL TO A\n"
                                         "09:00:02 - 03/04/2026\n@ OPEN Vendors\n10:00:00 - 04/04/2026\n"
                                         "@ COUNT\n10:00:01 - 04/04/2026\n");
    return writeFile(dir.filePath("Audit.ACL"), "^BATCH Mine\nOPEN A\n");
}

// The log is read off the UI thread.
bool loaded(const AclLogViewer &viewer) {
    return kto::test::waitFor([&] { return !viewer.isLoading(); }, 10000);
}

TEST(AclLogViewer, ShowsTheLogAndSavesTickedCommands) {
    QTemporaryDir dir;
    const QString project = writeAuditProjectWithLog(dir);
    int saved = 0, closed = 0;
    AclLogViewer viewer(
        project, "Audit.LOG", [&] { ++closed; }, [&] { ++saved; });
    viewer.resize(1200, 500);
    viewer.askName = [] { return std::optional<QString>("From log"); };
    viewer.askOverwrite = [](const QString &) { return false; };
    viewer.show();
    bool saysLoading = false;
    for (QLabel *label : viewer.findChildren<QLabel *>())
        saysLoading = saysLoading || (label->text() == "Loading log file..." && label->isVisible());
    EXPECT_TRUE(saysLoading);
    ASSERT_TRUE(loaded(viewer));
    EXPECT_EQ(viewer.collapsedKeys(), QSet<QString>({"03/04/2026", "03/04/2026|0:OPEN Claims"}));
    viewer.toggleRow(0); // the date 03/04/2026
    viewer.toggleRow(7); // COUNT
    EXPECT_EQ(viewer.selectedIds().size(), 3);
    render(
        [&] {
            auto shown = std::make_unique<AclLogViewer>(
                project, "Audit.LOG", [] {}, [] {});
            shown->resize(1200, 500);
            loaded(*shown);
            shown->toggleRow(0);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "acl_log_viewer");
    viewer.saveSelectedAsScript();
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "From log"), "OPEN Claims\nEXTRACT FIELDS ALL TO A\nCOUNT\n");
    EXPECT_EQ(saved, 1);
    const auto notices = [&] {
        QStringList texts;
        for (QLabel *label : viewer.findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    };
    EXPECT_TRUE(notices().contains("Script \"From log\" saved successfully")) << notices().join("|").toStdString();
    // The same commands saved over it again: nothing to write, and it is said so.
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    viewer.askOverwrite = [](const QString &) { return true; };
    viewer.saveSelectedAsScript();
    EXPECT_TRUE(notices().contains("Script \"From log\" has no changes to save: nothing was changed"))
        << notices().join("|").toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    file.close();
    viewer.askOverwrite = [](const QString &) { return false; };
    // An existing name is kept when the user does not overwrite.
    viewer.toggleRow(7);
    viewer.saveSelectedAsScript();
    EXPECT_EQ(AclProjectParser::getScriptContent(project, "From log"), "OPEN Claims\nEXTRACT FIELDS ALL TO A\nCOUNT\n");

    AclLogViewer empty(project, "Missing.LOG", [&] { ++closed; }, {});
    ASSERT_TRUE(loaded(empty));
    bool saysEmpty = false;
    for (QLabel *label : empty.findChildren<QLabel *>())
        saysEmpty = saysEmpty || label->text() == "No log entries found";
    EXPECT_TRUE(saysEmpty);
    empty.findChild<QAbstractButton *>("aclLogClose")->click();
    EXPECT_EQ(closed, 1);
    render(
        [&] {
            auto shown = std::make_unique<AclLogViewer>(
                project, "Missing.LOG", [] {}, [] {});
            shown->resize(600, 400);
            loaded(*shown);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "acl_log_viewer_empty");
}

// Expanding a group and ticking a row rebuild the list while it is on screen; it must stay there, every
// row inside the scrolled area.
TEST(AclLogViewer, TheListStaysAfterExpandingAndTicking) {
    QTemporaryDir dir;
    const QString project = writeAuditProjectWithLog(dir);
    AclLogViewer viewer(
        project, "Audit.LOG", [] {}, [] {});
    viewer.resize(1200, 500);
    viewer.show();
    ASSERT_TRUE(loaded(viewer));
    auto *host = viewer.findChild<QWidget *>("aclLogRows");
    const auto shownRows = [&] {
        QApplication::processEvents();
        QList<QWidget *> rows;
        for (QWidget *row : host->findChildren<QWidget *>("aclLogRow", Qt::FindDirectChildrenOnly))
            if (row->isVisible())
                rows.append(row);
        return rows;
    };
    const auto allInView = [&] {
        const QList<QWidget *> rows = shownRows();
        bool inside = host->isVisible() && host->height() == rows.size() * 24;
        for (QWidget *row : rows)
            inside = inside && host->rect().contains(row->geometry());
        return inside;
    };
    // The column header, the collapsed older date, and the newest date with its one table and two commands.
    ASSERT_EQ(shownRows().size(), 6);
    EXPECT_TRUE(allInView());

    QToolButton *expand = nullptr;
    for (QToolButton *button : host->findChildren<QToolButton *>())
        if (button->isVisible() && button->toolTip() == "Expand")
            expand = expand ? expand : button;
    ASSERT_NE(expand, nullptr);
    expand->click(); // the older date: its table row shows, still collapsed
    EXPECT_EQ(shownRows().size(), 7);
    EXPECT_TRUE(allInView());

    QCheckBox *lastBox = nullptr;
    for (QCheckBox *box : host->findChildren<QCheckBox *>())
        if (box->isVisible())
            lastBox = box;
    ASSERT_NE(lastBox, nullptr);
    lastBox->click(); // COUNT, the last command
    EXPECT_EQ(shownRows().size(), 7);
    EXPECT_TRUE(allInView());
    EXPECT_EQ(viewer.selectedIds(), QSet<QString>({"acl_log_3"}));
    EXPECT_EQ(viewer.findChild<QLabel *>("aclLogSelectedCount")->text(), "1 selected");
}

} // namespace
