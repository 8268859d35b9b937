/*
 * Drives the main window as a user would: creating, opening, closing and reopening projects,
 * changing settings, and opening files that are held, missing, foreign or in an older storage
 * format. Each test prepares files in temporary folders, makes a window with start(), acts on its
 * widgets and waits for the page that should follow. A handler for a modal dialog has to be
 * registered with whenModal before the action that opens the dialog. The windows, the service and
 * the tests' own queries share one DuckDbManager, so a test can ask the open project directly what
 * it holds.
 */
#include "acl/acl_settings_page.h"
#include "engine/database.h"
#include "modal_helper.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "builder/builder_page.h"
#include "builder/frame_menus.h"
#include "builder/status_bar_widget.h"
#include "shell/main_window.h"
#include "shell/recent_list_storage.h"
#include "shell/project_dialogs.h"
#include "shell/settings_page.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/welcome_screen.h"
#include "support/batch_run_holder.h"
#include "support/korvel_process.h"
#include "support/temp_app_support.h"
#include "project/project_format_upgrade.h"
#include "support/older_format_database.h"
#include "shell/project_format_rewrite_dialog.h"
#include "shell/wal_recovery_dialog.h"
#include "widgets/notice.h"

#include "theme/app_theme.h"
#include "tour/ftx_controller.h"
#include "tour/startup_setup_guide_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QMessageBox>
#include <QTextLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QMouseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

// Members are destroyed in reverse order of declaration: the service goes before the manager it
// was built on, and the manager before the folders with the files it may have open. The windows
// are locals of the tests, so they are gone before any of these.
class RootViewTest : public test::TempAppSupport {
protected:
    // `documents` is the folder given to the recent list storage, and it also takes the source
    // projects that are only copied or compared. `projects` holds the files that the windows open.
    QTemporaryDir documents, projects;
    DuckDbManager manager;
    // Built from `manager`, so it must stay declared after it.
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);

    // Every window gets the same service and a storage over the same two folders. A recent list
    // written by addRecent() or by an earlier window is therefore what the next window reads. The
    // window is only shown here, so callers wait for the page they need before touching it.
    std::unique_ptr<MainWindow> start(const StartupOptions &options = {}) {
        auto window =
            std::make_unique<MainWindow>(options, service, RecentListStorage(supportDir.path(), documents.path()));
        window->show();
        return window;
    }
    // The welcome screen pointer can be null, as when a project given on the command line opens
    // directly, so it is tested before its visibility.
    static bool onWelcome(MainWindow &w) { return w.welcomeScreen() && w.welcomeScreen()->isVisible(); }
    // The tile is looked up by object name, so `title` must match that name exactly.
    static WelcomeActionTile *tile(MainWindow &w, const QString &title) {
        return w.welcomeScreen()->findChild<WelcomeActionTile *>(title);
    }
    // Both events go through sendEvent, which runs the handlers before it returns, so whatever the
    // click starts may already have happened when the caller goes on. The buttons argument is the
    // state after each event: left held for the press, none for the release.
    static void click(QWidget *widget) {
        const QPointF at = widget->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    // Writes through a separate manager over the folders that start() uses. The tests call it
    // before they make the window that is to show the entry.
    void addRecent(const QString &path, const QString &name) {
        RecentProjectsManager::quindle(RecentListStorage(supportDir.path(), documents.path()))
            .addRecentProject(path, name);
    }
    // The welcome screen's only recent project, clicked.
    static void clickRecent(MainWindow &w) {
        // A failed ASSERT returns from this helper only, not from the test that called it, so the
        // test's next wait is what stops it.
        ASSERT_TRUE(waitFor([&] { return onWelcome(w); }));
        const auto columns = w.welcomeScreen()->recentColumns();
        ASSERT_EQ(columns[0].size(), 1);
        click(columns[0][0]);
    }
    // A project holding its saved script "Load" and a table of `rows` rows, closed whole.
    QString makeLedgerProject(int rows) {
        // The service creates the file with its schema, then a second manager fills it, which
        // keeps these writes out of the manager that the windows' service uses. range(%1) counts
        // from 0, so 10 rows get the ids 0 to 9, and the md5 text gives each row a digest of its
        // own, so the file grows with `rows`.
        QString made = service->createProject(documents.path(), "Made");
        DuckDbManager writer;
        writer.openProject(made);
        writer.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', 'SELECT 1')");
        writer.execute(
            QString("CREATE TABLE ledger AS SELECT range AS id, md5(range::VARCHAR) AS digest FROM range(%1)")
                .arg(rows));
        // The file must be closed before it is returned, since olderCopyOf() attaches it from
        // another database instance.
        writer.closeProject();
        return made;
    }
    // The project as an older release left it: the same in the older storage format.
    QString olderCopyOf(const QString &made, const QString &name) {
        // `name` becomes the file's base name and so the project name the window shows: "Ledger"
        // gives Ledger.kto and a notice that begins with "Ledger".
        QString project = projects.filePath(name + ".kto");
        // The current project is attached read-only and copied whole into the older database, so
        // `made` stays unchanged and one source can serve several copies.
        kto::testing::writeOlderFormatDatabase(
            project, {"ATTACH '" + made + "' AS made (READ_ONLY)", "COPY FROM DATABASE made TO older"});
        return project;
    }
    // Finds the labels by the object name that notices share, at any depth below `window`. Hidden
    // labels are included, so a text found here was set but need not be on screen.
    static QStringList notices(QWidget &window) {
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
            texts << label->text();
        return texts;
    }
    // Fills in the create dialog and returns the path the project should get. The path is worked
    // out here from the trimmed name, not read from the window, so comparing it with the service's
    // path is a real check: "  Sales " must give Sales.kto in `projects`. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QString createThroughWelcome(MainWindow &w, const QString &typedName) {
        EXPECT_TRUE(waitFor([&] { return onWelcome(w); }));
        // Registered before the tile is clicked, because the click is what opens the dialog.
        whenModal<CreateQuindleProjectDialog>([&](CreateQuindleProjectDialog *d) {
            d->findChild<QLineEdit *>("projectName")->setText(typedName);
            d->findChild<QPushButton *>("create")->click(); // no folder yet: stays open
            EXPECT_TRUE(d->isVisible());
            d->setLocation(projects.path());
            d->findChild<QPushButton *>("create")->click();
        });
        click(tile(w, "New Korvel Project"));
        return QDir(projects.path()).filePath(typedName.trimmed() + ".kto");
    }
};

// The blanks around the typed name must reach neither the project name nor the file name. The
// schema is then compared with that of a reference file made by the creator directly, so a table
// added to the schema needs no change here.
TEST_F(RootViewTest, CreatingAProjectMakesTheFileWithItsSchemaAndShowsTheBuilder) {
    auto w = start();
    const QString path = createThroughWelcome(*w, "  Sales ");
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr; }));
    EXPECT_EQ(w->selectedMode(), AppMode::Quindle);
    EXPECT_EQ(w->builderPage()->projectName(), "Sales");
    EXPECT_TRUE(service->isOpen());
    EXPECT_EQ(service->projectPath(), path);

    // Closed first, so that the separate Database in metaTables reads a file that this service no
    // longer holds.
    service->closeProject();
    // The file carries the project database's own schema, table for table.
    const auto metaTables = [](const QString &file) {
        Database db(file, true);
        Connection c(db);
        // Sorted by name, so two lists can be compared as they stand, whatever order the tables
        // were created in.
        Result tables = c.query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'kto_meta' "
                                "ORDER BY table_name");
        QStringList names;
        for (qint64 r = 0; r < tables.rowCount(); ++r)
            names.append(tables.text(r, 0));
        return names;
    };
    DuckDbManager reference;
    const QString referencePath = QuindleProjectCreator::createProjectFile(reference, documents.path(), "reference");
    EXPECT_TRUE(metaTables(path).contains("command_log"));
    // Besides the table in which each session that opened it marks its write-ahead log.
    QStringList opened = metaTables(path);
    // removeAll returns how many entries it took out, so this line both checks that the marks
    // table is there once and removes it before the comparison. The reference file was never
    // opened by a window's session and has no such table.
    EXPECT_EQ(opened.removeAll("write_ahead_log_marks"), 1);
    EXPECT_EQ(opened, metaTables(referencePath));

    // Read through a new manager over the same folders, so the entry must have reached the storage
    // and not just the window.
    const auto recent =
        RecentProjectsManager::quindle(RecentListStorage(supportDir.path(), documents.path())).getRecentProjects();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(jsonString(recent.first(), "path"), path);
}

// The welcome screen and the builder each have a guide host of their own. The test minimises the
// first, checks where the second sits as a chip, opens it by a click, and closes it for good.
TEST_F(RootViewTest, TheSetupGuideFollowsFromTheWelcomeScreenIntoTheBuilderUntilClosed) {
    auto w = start();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    auto *welcomeGuide = w->welcomeScreen()->findChild<StartupSetupGuideHost *>();
    ASSERT_NE(welcomeGuide, nullptr);
    EXPECT_TRUE(welcomeGuide->isVisible()); // a first start: no settings file yet
    welcomeGuide->findChild<QToolButton *>("setupGuideMinimize")->click();
    ASSERT_TRUE(waitFor([&] { return welcomeGuide->minimised(); }));

    createThroughWelcome(*w, "Guided");
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && w->builderPage()->isVisible(); }));
    auto *builderGuide = w->builderPage()->findChild<StartupSetupGuideHost *>();
    ASSERT_NE(builderGuide, nullptr);
    EXPECT_TRUE(builderGuide->isVisible());
    // In the builder the guide starts as its chip, inside the status bar, so it covers nothing of the
    // workspace (the table view's scroll controls stand in that corner).
    ASSERT_TRUE(builderGuide->minimised());
    auto *status = w->builderPage()->statusBar();
    // The chip, the status bar and the workspace can have different parents, so their own
    // coordinates do not compare. All three are mapped into the builder page before contains and
    // intersects are asked.
    const QRect chip(builderGuide->mapTo(w->builderPage(), QPoint()), builderGuide->size());
    const QRect bar(status->mapTo(w->builderPage(), QPoint()), status->size());
    EXPECT_TRUE(bar.contains(chip)) << chip.y() << "+" << chip.height() << " in " << bar.y() << "+" << bar.height();
    auto *workspace = w->builderPage()->findChild<QWidget *>("workspace");
    ASSERT_NE(workspace, nullptr);
    EXPECT_FALSE(QRect(workspace->mapTo(w->builderPage(), QPoint()), workspace->size()).intersects(chip));
    // Sent to the panel near its corner and not through click(), which aims at a widget's centre.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), builderGuide->panel()->mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10),
                        builderGuide->panel()->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, {}, {});
    QApplication::sendEvent(builderGuide->panel(), &press);
    QApplication::sendEvent(builderGuide->panel(), &release);
    ASSERT_TRUE(waitFor([&] { return !builderGuide->minimised(); })) << "a click on the chip opens the card";

    // AI and ACL are off on a first start, so the guide can be closed at once, for good.
    QToolButton *close = builderGuide->findChild<QToolButton *>("setupGuideClose");
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(waitFor([&] { return !builderGuide->isVisible(); }));
    // Two separate facts: load() shows that the dismissal was stored, appSettings() that the
    // window's own copy follows it. If that copy stayed behind, a later save from it could bring
    // the guide back.
    EXPECT_TRUE(AppSettings::load().startupSetupGuideDismissed);
    EXPECT_TRUE(w->appSettings().startupSetupGuideDismissed);
}

// The guide steps aside for the tour's card only on the page that shows it: a tour still running when the
// project is closed shows on no welcome screen, and the guide stays there.
TEST_F(RootViewTest, TheSetupGuideStaysOnTheWelcomeScreenWhileATourRunsElsewhere) {
    auto w = start();
    createThroughWelcome(*w, "Guided");
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && w->builderPage()->isVisible(); }));
    FtxController &tour = FtxController::instance();
    // A scope guard and not an owner: the controller is a shared instance that outlives the test,
    // so the deleter only resets it. It runs even when an ASSERT returns early, so a running tour
    // does not leak into later tests. Being declared after `w`, it resets the tour while the
    // window still exists.
    const std::unique_ptr<FtxController, void (*)(FtxController *)> endTour(&tour,
                                                                            [](FtxController *t) { t->reset(); });
    tour.startWalkthrough();
    auto *builderGuide = w->builderPage()->findChild<StartupSetupGuideHost *>();
    ASSERT_NE(builderGuide, nullptr);
    EXPECT_TRUE(waitFor([&] { return !builderGuide->isVisible(); })) << "the guide covered the tour's targets";

    ASSERT_TRUE(w->closeAllProjectFiles());
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    // If closing the project ended the tour, the guide would be visible for a trivial reason and
    // the last check would prove nothing.
    ASSERT_TRUE(tour.isActive());
    auto *welcomeGuide = w->welcomeScreen()->findChild<StartupSetupGuideHost *>();
    ASSERT_NE(welcomeGuide, nullptr);
    EXPECT_TRUE(waitFor([&] { return welcomeGuide->isVisible(); })) << "the welcome screen lost its setup guide";
}

// Choosing a tile must not commit the window to a mode: after the dialog is rejected the mode is
// still NotSelected and the welcome screen is up.
TEST_F(RootViewTest, CancellingTheCreateDialogReturnsToTheWelcomeScreen) {
    auto w = start();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    whenModal<CreateQuindleProjectDialog>([](CreateQuindleProjectDialog *d) { d->reject(); });
    click(tile(*w, "New Korvel Project"));
    EXPECT_TRUE(waitFor([&] { return onWelcome(*w); }));
    EXPECT_EQ(w->selectedMode(), AppMode::NotSelected);
}

// The inner block destroys the first window, so the second one can know the project only from the
// stored recent list. The service is the same object for both, which is why it must be closed in
// between.
TEST_F(RootViewTest, ClosingAndReopeningFromTheRecentList) {
    QString path;
    {
        auto w = start();
        // The dot is deliberate test data: a name cut at its first dot would come back as "Audit"
        // instead of "Audit.2024".
        path = createThroughWelcome(*w, "Audit.2024");
        ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr; }));
        ASSERT_TRUE(w->closeAllProjectFiles());
        EXPECT_FALSE(service->isOpen());
        ASSERT_TRUE(waitFor([&] { return onWelcome(*w); })) << "closing returns to the welcome screen";
        EXPECT_EQ(w->selectedMode(), AppMode::NotSelected);
    }
    auto w = start();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    // The project must appear once in the first column and not in the second.
    const auto columns = w->welcomeScreen()->recentColumns();
    ASSERT_EQ(columns[0].size(), 1);
    EXPECT_TRUE(columns[1].isEmpty());
    EXPECT_EQ(columns[0][0]->entry().name, "Audit.2024");
    click(columns[0][0]);
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr; }));
    EXPECT_EQ(w->builderPage()->projectName(), "Audit.2024");
    EXPECT_EQ(service->projectPath(), path);
}

TEST_F(RootViewTest, ARecentProjectWhoseFileIsGoneShowsNotFoundThenTheWelcomeScreen) {
    auto w = start();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    QString title, text;
    // The box is modal, so the handler copies its texts and then accepts it to let the window go
    // on.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    // The path is handed over directly, for a file that was never there. The texts are compared
    // right after the call with no wait, so the message has to be shown and answered before
    // handleModeSelection returns.
    w->handleModeSelection({AppMode::Quindle, false, projects.filePath("gone.kto")});
    EXPECT_EQ(title, "Korvel project not found");
    EXPECT_EQ(text, "The file no longer exists or was moved:\n" + projects.filePath("gone.kto"));
    EXPECT_TRUE(waitFor([&] { return onWelcome(*w); }));
}

TEST_F(RootViewTest, AKtoPathOnTheCommandLineOpensDirectly) {
    // The extension counts whatever its case.
    const QString path = projects.filePath("Direct.KTO");
    // The service creates Direct.kto, and the rename leaves the same project under an upper-case
    // extension. The name shown must still be "Direct", with the extension dropped.
    ASSERT_TRUE(QFile::rename(service->createProject(projects.path(), "Direct"), path));
    auto w = start({path, true});
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr; }));
    EXPECT_EQ(w->selectedMode(), AppMode::Quindle);
    EXPECT_EQ(w->builderPage()->projectName(), "Direct");
    EXPECT_EQ(w->welcomeScreen(), nullptr) << "no welcome screen";
}

// A sound project that a batch run holds: the window names the run and says nothing of the file's validity.
TEST_F(RootViewTest, AProjectHeldByABatchRunIsNamedSoNotCalledInvalid) {
    const QString path = service->createProject(projects.path(), "Held");
    // Made before the window and so destroyed after it: the project stays held for as long as the
    // window exists. The ASSERT makes sure that the run has the file before the window tries to
    // open it.
    test::BatchRunHolder holder(path, projects.path());
    ASSERT_TRUE(holder.holding()) << holder.output().toStdString();
    QString title, text;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    auto w = start({path, true});
    // The handler sets the title before the text, so once the text is there both can be checked.
    ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }));
    EXPECT_EQ(title, "Error opening Korvel project");
    EXPECT_EQ(text, "Could not open the project file:\nThe project is in use by a batch run of Korvel Zivavador "
                    "(process " +
                        QString::number(holder.pid()) + "):\n" + path + "\nWait for the run to finish, and try again.");
}

// A second window on a project that a first window (a real process) has open names that window in one message,
// with the path whole on a line of its own, whether the project was given on the command line or chosen from the
// recent list; behind the message stands the welcome screen, not an empty builder.
TEST_F(RootViewTest, ASecondWindowOnAProjectOpenElsewhereGoesBackToTheWelcomeScreen) {
    const QString path = service->createProject(projects.path(), "Shared");
    // Added before the loop, so the second pass finds the project in the recent list.
    RecentProjectsManager::quindle(RecentListStorage(supportDir.path(), documents.path()))
        .addRecentProject(path, "Shared");
    test::KorvelProcess first(projects.path(), test::KorvelProcess::Kind::window, {path});
    // The other process must have the project open before this one tries. Otherwise this window
    // could get the file first and no message would come.
    ASSERT_TRUE(first.waitForOutput({"KTO_OPEN: phase: open_ok"})) << first.output().toStdString();
    const QString expected = "Could not open the project file:\nThe project is open in another Korvel Zivavador window "
                             "(process " +
                             QString::number(first.pid()) + "):\n" + path + "\nClose it there, and try again.";
    for (const bool fromRecentList : {false, true}) {
        QString text;
        int wrappedLines = 0;
        // Starts as true so that a handler that never ran cannot pass for a correct result.
        bool builderBehind = true;
        // Stays null until start() has returned. On the command line route the message may come up
        // before that, so the handler tests the pointer before it asks for the builder.
        std::unique_ptr<MainWindow> w;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            text = box->text();
            builderBehind = w && w->builderPage() && w->builderPage()->isVisible();
            // The path's line as the box lays it out at its own width.
            auto *label = box->findChild<QLabel *>("qt_msgbox_label");
            // Lays out the path alone, in the label's font and at the label's width, and counts
            // the lines it takes. One line means the box shows the path whole, two would mean it
            // was broken.
            QTextLayout layout(path, label->font());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(label->contentsRect().width());
            layout.endLayout();
            wrappedLines = layout.lineCount();
            box->accept();
        });
        if (fromRecentList) {
            w = start();
            ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
            const auto columns = w->welcomeScreen()->recentColumns();
            ASSERT_EQ(columns[0].size(), 1);
            click(columns[0][0]);
        } else {
            w = start({path, true});
        }
        ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); })) << fromRecentList;
        EXPECT_EQ(text, expected) << fromRecentList;
        EXPECT_EQ(wrappedLines, 1) << "the path fits its line";
        EXPECT_FALSE(builderBehind) << fromRecentList;
        EXPECT_TRUE(waitFor([&] { return onWelcome(*w); }));
        // The page must not exist at all, which is stricter than the check that it was not visible
        // behind the message.
        EXPECT_EQ(w->builderPage(), nullptr);
        EXPECT_EQ(w->selectedMode(), AppMode::NotSelected);
    }
}

TEST_F(RootViewTest, SettingsPageThemeChangeAppliesOnReturn) {
    auto w = start();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    w->welcomeScreen()->findChild<QPushButton *>("App Settings")->click();
    ASSERT_TRUE(waitFor([&] { return w->settingsPage() && w->settingsPage()->isVisible(); }));
    // setCurrentIndex changes the selection but does not emit activated, which Qt sends only for a
    // choice made by the user. It is emitted by hand so that the page sees what a real choice
    // would send. Index 2 is the theme stored as "calm".
    auto *combo = w->settingsPage()->findChild<QComboBox *>("themeMode");
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    w->settingsPage()->findChild<QPushButton *>("saveSettings")->click();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    EXPECT_EQ(w->appSettings().themeMode, "calm");
    // rgba() gives alpha, red, green and blue in that order, so this is an opaque colour of red
    // 21, green 34 and blue 56.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base).rgba(), 0xFF152238u);
    // The palette belongs to the whole application, so the light theme is put back for the tests
    // that follow in this process.
    AppTheme::apply(*qobject_cast<QApplication *>(QCoreApplication::instance()), AppTheme::lightTheme());
}

// The ACL entry shows what the settings file says, and follows a change stored while the screen is up.
TEST_F(RootViewTest, TheAclSectionFollowsTheStoredSetting) {
    // An empty optional stands for no settings file, which is different from a file that lacks the
    // key: without a file the ACL entry is hidden, without the key it is shown.
    const struct {
        const char *what;
        std::optional<QByteArray> file;
        bool shown;
    } cases[] = {
        {"a fresh install (no settings file)", std::nullopt, false},
        {"a settings file without the key", QByteArray("{\"themeMode\":\"light\"}"), true},
        {"the feature switched off", QByteArray("{\"aclRaruzazizEnabled\":false}"), false},
        {"the feature switched on", QByteArray("{\"aclRaruzazizEnabled\":true}"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left, since its update below stores settings as well.
        // Without this the fresh install case would depend on the order of the cases.
        QFile::remove(AppSettings::settingsFilePath());
        if (c.file) {
            QFile file(AppSettings::settingsFilePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        auto w = start();
        ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
        // isVisibleTo asks whether the tile, or a parent of it below the welcome screen, is
        // hidden. The answer does not depend on whether the window itself is on screen.
        const auto aclShown = [&] { return tile(*w, "Open Existing ACL Project")->isVisibleTo(w->welcomeScreen()); };
        EXPECT_EQ(aclShown(), c.shown);
        const bool flipped = !c.shown;
        // Each case is turned to its opposite, so both directions are covered: a fresh install
        // goes from hidden to shown, a switched-on feature from shown to hidden. There is no wait
        // after it, so the entry must have followed by the time update returns.
        ASSERT_TRUE(AppSettings::update([&](AppSettings &s) { s.aclRaruzazizEnabled = flipped; }));
        EXPECT_EQ(aclShown(), flipped) << "without a reload of the screen";
    }
}

// ACL set up from a Korvel project's Tools > ACL Settings is what the welcome screen shows after the
// project is closed, and saving the app settings there keeps it.
TEST_F(RootViewTest, AclSetUpInTheBuilderSurvivesTheWelcomeScreensAppSettings) {
    // ACL is stored as off first, because the handler below clicks the check box, and a click
    // turns it on only if it started off.
    AppSettings off;
    off.aclRaruzazizEnabled = false;
    ASSERT_TRUE(off.save());
    QFile exe(projects.filePath("aclwin.exe"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    const QString path = service->createProject(projects.path(), "Direct");
    auto w = start({path, true});
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && w->builderPage()->isVisible(); }));

    whenModal<QDialog>([&](QDialog *dialog) {
        auto *page = dialog->findChild<AclSettingsPage *>();
        ASSERT_NE(page, nullptr);
        // Replaces the page's detection with one that finds nothing, so the result does not depend
        // on what is installed on the machine and the typed path is the only one.
        page->detect = [] { return std::optional<QString>(); };
        page->findChild<QCheckBox *>("aclEnabled")->click();
        page->findChild<QLineEdit *>("aclPath")->setText(exe.fileName());
        page->findChild<QPushButton *>("aclSaveSettings")->click();
    });
    // The settings are checked on the next line without a wait, so the dialog must have been
    // answered and its result taken over when runCommand returns.
    w->builderPage()->runCommand(FrameCommand::aclSettings);
    EXPECT_EQ(w->builderPage()->controller().settings().aclExecutablePath, exe.fileName());

    ASSERT_TRUE(w->closeAllProjectFiles());
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    EXPECT_TRUE(tile(*w, "Open Existing ACL Project")->isVisibleTo(w->welcomeScreen()));
    w->welcomeScreen()->findChild<QPushButton *>("App Settings")->click();
    ASSERT_TRUE(waitFor([&] { return w->settingsPage() && w->settingsPage()->isVisible(); }));
    // Changes an unrelated setting, so the save has something of its own to write. The test then
    // reads the stored settings and expects this change together with the ACL values saved earlier
    // from the builder.
    w->settingsPage()->findChild<QCheckBox *>("Snap to Grid")->setChecked(true);
    w->settingsPage()->findChild<QPushButton *>("saveSettings")->click();
    ASSERT_TRUE(waitFor([&] { return onWelcome(*w); }));
    const AppSettings stored = AppSettings::load();
    EXPECT_TRUE(stored.aclRaruzazizEnabled);
    EXPECT_EQ(stored.aclExecutablePath, exe.fileName());
    EXPECT_TRUE(stored.snapToGrid);
    EXPECT_TRUE(tile(*w, "Open Existing ACL Project")->isVisibleTo(w->welcomeScreen()));
}

} // namespace

// Both ways out of the settings page, going back and saving, must lead to the same builder with
// its project still open and not to the welcome screen. One window serves both passes, so the
// second also shows that the page can be opened again.
TEST_F(RootViewTest, AppSettingsFromTheBuilderReturnToTheBuilder) {
    const QString path = service->createProject(projects.path(), "Direct");
    auto w = start({path, true});
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && w->builderPage()->isVisible(); }));
    for (const char *leave : {"settingsBack", "saveSettings"}) {
        w->builderPage()->runCommand(FrameCommand::appSettings);
        ASSERT_TRUE(waitFor([&] { return w->settingsPage() && w->settingsPage()->isVisible(); })) << leave;
        if (auto *button = w->settingsPage()->findChild<QAbstractButton *>(leave))
            button->click();
        EXPECT_TRUE(waitFor([&] { return w->builderPage()->isVisible(); })) << leave;
        EXPECT_EQ(w->builderPage()->projectName(), "Direct") << "the open project stays";
    }
}

// Settings another page saved while the builder was open (the ACL settings) survive a save of the app
// settings from the builder.
TEST_F(RootViewTest, AppSettingsSavedFromTheBuilderKeepWhatOtherPagesSaved) {
    const QString path = service->createProject(projects.path(), "Direct");
    auto w = start({path, true});
    ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && w->builderPage()->isVisible(); }));
    // Loaded, changed and saved behind the window's back, after the window took its own settings
    // at the start. A save that wrote that earlier copy whole would lose both values.
    AppSettings elsewhere = AppSettings::load();
    elsewhere.aclExecutablePath = QStringLiteral("/opt/acl/aclwin.exe");
    elsewhere.customHeader = QStringLiteral("COMMENT saved by the ACL page");
    ASSERT_TRUE(elsewhere.save());
    w->builderPage()->runCommand(FrameCommand::appSettings);
    ASSERT_TRUE(waitFor([&] { return w->settingsPage() && w->settingsPage()->isVisible(); }));
    w->settingsPage()->findChild<QAbstractButton *>("saveSettings")->click();
    ASSERT_TRUE(waitFor([&] { return w->builderPage()->isVisible(); }));
    const AppSettings stored = AppSettings::load();
    // value_or turns a lost value into an empty string, so the comparison fails with a readable
    // message and no unset optional is read.
    EXPECT_EQ(stored.aclExecutablePath.value_or(QString()), "/opt/acl/aclwin.exe");
    EXPECT_EQ(stored.customHeader.value_or(QString()), "COMMENT saved by the ACL page");
}

// A database file of the engine's older storage format that is no project is refused before anything writes to it,
// whichever way the window is asked to open it.
TEST_F(RootViewTest, APlainEngineFileOfTheOlderFormatIsRefusedUntouched) {
    const QString plain = projects.filePath("Figures.kto");
    kto::testing::writeOlderFormatDatabase(plain, {"CREATE TABLE figures AS SELECT range AS n FROM range(100)"});
    // Guards the premise of the test: the file must really be below the format with log identity.
    // A format that cannot be read counts as 99, not as a low number.
    ASSERT_LT(projectStorageFormat(plain).value_or(99), kFormatWithLogIdentity);
    // Taken once and compared after both passes, so a change made in the first pass cannot become
    // the baseline of the second.
    const kto::testing::FileState before = kto::testing::FileState::of(plain);
    addRecent(plain, "Figures");
    for (const bool fromRecentList : {false, true}) {
        SCOPED_TRACE(fromRecentList ? "recent list" : "command line");
        QString title, text;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        std::unique_ptr<MainWindow> w;
        if (fromRecentList) {
            w = start();
            clickRecent(*w);
        } else {
            w = start({plain, true});
        }
        ASSERT_TRUE(waitFor([&] { return !text.isEmpty(); }));
        EXPECT_EQ(title, "Error opening Korvel project");
        EXPECT_TRUE(text.contains(plain + " is not a Korvel project: the database file holds none of a project's "
                                          "saved scripts and flows"))
            << text.toStdString();
        EXPECT_FALSE(service->isOpen());
        const kto::testing::FileState after = kto::testing::FileState::of(plain);
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes
        // of the whole file. The time is checked as well, since a rewrite with equal bytes would
        // pass this line alone, and the folder shows anything left beside the file.
        EXPECT_TRUE(after.bytes == before.bytes) << "the file was rewritten";
        EXPECT_EQ(after.modifiedNs, before.modifiedNs);
        EXPECT_EQ(after.folder, before.folder) << after.folder.join(' ').toStdString();
    }
}

// The rewrite runs off the window's thread: a heartbeat timer of the window keeps ticking all through it, the
// dialog shows the step it is at, and the window says when it is done; Cancel stops it with the file as it was.
TEST_F(RootViewTest, AnOlderFormatProjectIsRewrittenWithItsStepsShownWhileTheWindowRuns) {
    const int rows = 3000000; // rewritten in about 0.6 s on a fast machine
    // Made once and copied for each pass, because a completed rewrite changes the file it works
    // on.
    const QString made = makeLedgerProject(rows);
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "waited for");
        const QString project = olderCopyOf(made, cancelled ? "Cancelled" : "Ledger");
        const kto::testing::FileState before = kto::testing::FileState::of(project);
        addRecent(project, QFileInfo(project).completeBaseName());

        QElapsedTimer sinceTick, shown;
        qint64 longestGap = 0, shownMs = 0;
        QStringList steps;
        bool cancelClicked = false;
        QTimer heartbeat;
        heartbeat.setInterval(20);
        // The timer belongs to the window's thread, so it ticks only while that thread handles
        // events. The time between two ticks is therefore how long the window stood still: a
        // rewrite of 600 ms on this thread would show up as a gap of about 600 ms instead of about
        // 20.
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            const bool rewriting = dialog && dialog->objectName() == ProjectFormatRewriteDialog::dialogObjectName();
            if (rewriting) {
                // The first tick that sees the dialog only starts the clock. Gaps count from the
                // second one on, so the time spent before the dialog appeared is not held against
                // the rewrite.
                if (!shown.isValid())
                    shown.start();
                else
                    longestGap = std::max(longestGap, sinceTick.elapsed());
                shownMs = shown.elapsed();
                // Keeps the part before the first ellipsis, so that text which changes behind it
                // does not count as a new step at every tick.
                const QString step = dialog->findChild<QLabel *>("rewriteStep")->text().section(QChar(0x2026), 0, 0);
                if (!steps.contains(step))
                    steps << step;
                // As soon as the copy is being made, as a user who did not mean to wait.
                if (cancelled && !cancelClicked && step.startsWith("Copying")) {
                    // Set before the click, so that a tick arriving while the click is handled
                    // does not click again.
                    cancelClicked = true;
                    QPushButton *cancel = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
                    QTest::mouseClick(cancel, Qt::LeftButton);
                }
            }
            // Restarted at every tick, with or without the dialog, so each gap is measured from
            // the tick just before it.
            sinceTick.start();
        });
        sinceTick.start();
        heartbeat.start();
        auto w = start();
        clickRecent(*w);
        // Done when the dialog has been seen and no modal is left. Waiting only for the second
        // would succeed at once, before the dialog had appeared.
        ASSERT_TRUE(waitFor([&] { return shown.isValid() && !QApplication::activeModalWidget(); }, 60000))
            << "the rewrite was shown";
        heartbeat.stop();
        EXPECT_LT(longestGap, test::slowBuildMs(300)) << "the window stood still while it rewrote";
        if (!cancelled) {
            // Keeps the gap check meaningful: if the rewrite took less than the 300 ms limit, a
            // window blocked all through it would still pass.
            EXPECT_GT(shownMs, 300) << "the rewrite is long enough to tell a still window";
            EXPECT_TRUE(steps.contains("Copying the project's tables into the current format"))
                << steps.join('|').toStdString();
            ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && service->isOpen(); }));
            EXPECT_EQ(projectStorageFormat(project), kFormatWithLogIdentity);
            // `manager` is the one under the window's service, so this counts rows in the project
            // the window has just opened, after the rewrite.
            EXPECT_EQ(manager.query("SELECT count(*) AS n FROM ledger").first().value("n").toLongLong(), rows);
            const QStringList said = notices(*w);
            EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const QString &t) {
                return t.startsWith("Ledger was rewritten in the current storage format in ");
            })) << said.join('\n').toStdString();
            // The service is shared by both passes, so it must be free before the next window
            // opens a project. It also makes the isOpen check of the cancelled pass mean
            // something.
            service->closeProject();
        } else {
            EXPECT_TRUE(cancelClicked);
            EXPECT_FALSE(service->isOpen());
            EXPECT_TRUE(waitFor([&] { return onWelcome(*w); })) << "back where the open was asked";
            EXPECT_TRUE(kto::testing::FileState::of(project) == before) << "the file is as it was";
            const QStringList said = notices(*w);
            EXPECT_TRUE(said.contains("The rewrite of the project file in the current storage format was stopped; "
                                      "the file is as it was. The project was not opened."))
                << said.join('\n').toStdString();
        }
    }
}

// A project of the older storage format with a log no session of ours marked (another program's, an older
// release's) is not opened unasked: the window says what the log would make, and the user's answer is done.
TEST_F(RootViewTest, AnOlderFormatProjectsUnmarkedLogIsAppliedOrSetAsideAsTheUserChooses) {
    const QString made = makeLedgerProject(10);
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply ? "applied" : "set aside");
        const QString project = olderCopyOf(made, apply ? "Applied" : "Aside");
        {
            // The inner block matters: the database has to be shut down here, before the window
            // opens the same file.
            Database engine(project); // a session of another program, ended without closing the file
            Connection conn(engine);
            conn.execute("CREATE TABLE alien AS SELECT 7 AS z");
            // Without this DuckDB would write the log into the database file on shutdown and
            // remove it, leaving nothing to ask the user about.
            conn.execute("PRAGMA disable_checkpoint_on_shutdown");
        }
        // Kept to prove later that a log set aside is the same one, byte for byte.
        const QByteArray log = kto::testing::FileState::of(project + ".wal").bytes;
        ASSERT_FALSE(log.isEmpty());
        addRecent(project, QFileInfo(project).completeBaseName());
        QString intro, findings, byDefault;
        bool offered = false;
        // The handler only collects what the dialog shows and gives the answer. The texts are
        // compared after the project is open.
        test::whenModal<KtoWalRecoveryDialog>([&](KtoWalRecoveryDialog *dialog) {
            intro = dialog->findChild<QLabel *>("walIntro")->text();
            findings = dialog->findChild<QLabel *>("walFindings")->text();
            QPushButton *choice = dialog->findChild<QPushButton *>("walApply");
            offered = choice != nullptr;
            if (apply) {
                QTest::mouseClick(choice, Qt::LeftButton);
                return;
            }
            // Enter answers with the default, even with the focus on "Apply the log" (tabbed to, or given it as
            // the dialog opens).
            choice->setFocus();
            // Read after the focus has moved, because Qt can make a focused push button the
            // default of its dialog. The default must still be the answer that sets the log aside.
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->isDefault())
                    byDefault = button->text();
            // The key goes to the "Apply" button itself. If that button took Enter as its own
            // click, the alien table would turn up in the project and the checks below would fail.
            QTest::keyClick(choice, Qt::Key_Return);
        });
        auto w = start();
        clickRecent(*w);
        ASSERT_TRUE(waitFor([&] { return w->builderPage() != nullptr && service->isOpen(); }, 60000));
        EXPECT_TRUE(offered);
        EXPECT_EQ(intro, "The write-ahead log (.wal) beside \"" + QFileInfo(project).fileName() +
                             "\" may not be this project's.");
        if (!apply)
            EXPECT_EQ(byDefault, "Set the log aside") << "the answer that loses nothing";
        EXPECT_TRUE(findings.endsWith("Applied, it would make the new table alien (1 row).")) << findings.toStdString();
        EXPECT_FALSE(findings.contains("was not opened")) << "asked, not yet done: " << findings.toStdString();
        // The table from the log exists exactly when the user chose to apply it, while the
        // project's own 10 rows are there either way.
        EXPECT_EQ(manager.hasTable("main", "alien"), apply);
        EXPECT_EQ(manager.query("SELECT count(*) AS n FROM ledger").first().value("n").toLongLong(), 10);
        service->closeProject();
        // The pattern needs a dot after ".wal", so it finds renamed logs such as
        // Aside.kto.wal.not-applied_ with its ending, but not a log still under its live name.
        const QStringList kept =
            QDir(projects.path()).entryList({QFileInfo(project).fileName() + ".wal.*"}, QDir::Files | QDir::Hidden);
        if (apply) {
            EXPECT_EQ(kept, QStringList());
        } else {
            // The name a run gives a log it does not apply, said where the window shows what its open did.
            ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            EXPECT_TRUE(kept.first().startsWith(QFileInfo(project).fileName() + ".wal.not-applied_"))
                << kept.first().toStdString();
            // The log must be kept unchanged, so that its work can still be looked at after the
            // project was opened without it.
            EXPECT_EQ(kto::testing::FileState::of(projects.filePath(kept.first())).bytes, log);
            const QStringList said = notices(*w);
            EXPECT_TRUE(said.contains("The write-ahead log beside the project (" + QFileInfo(project).fileName() +
                                      ".wal) was set aside, as chosen: its work is not in the project. It was not "
                                      "applied, and is kept as " +
                                      kept.first() + "."))
                << said.join('\n').toStdString();
        }
        // After closing, neither answer leaves a log under the live name, so the next open has
        // nothing to ask about.
        EXPECT_FALSE(QFileInfo::exists(project + ".wal"));
    }
}
