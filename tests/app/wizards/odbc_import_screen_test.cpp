#include "../../core/importers/odbc/odbc_test_driver.h"
#include "../shell/modal_helper.h"
#include "support/exact_amounts.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"
#include "theme/app_theme.h"
#include "widgets/notice.h"
#include "wizards/odbc_import_screen.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QSemaphore>
#include <atomic>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;
using test::whenModal;
using testing::OdbcSqliteSetup;

class OdbcImportScreenTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString project;
    std::unique_ptr<OdbcConnection> source;

    void SetUp() override {
        KTO_REQUIRE_SQLITE_ODBC();
        OdbcSqliteSetup &setup = OdbcSqliteSetup::shared();
        source = setup.connect();
        source->execute("CREATE TABLE customers (id INTEGER, name TEXT, balance NUMERIC(10,2))");
        source->execute("INSERT INTO customers VALUES (1, 'Ann', 12.5), (2, 'Bo', NULL)");
        source->execute("CREATE TABLE \"order lines\" (n INTEGER)");
        project = dir.filePath("project.kto");
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }
    qint64 count(const QString &sql) { return manager.query(sql).first().values().first().toLongLong(); }

    // Driver, connection (tested), tables and mapping: the screen stands on the import step.
    void walkToImport(OdbcImportScreen &screen) {
        walkToTables(screen);
        screen.goNext();
        ASSERT_EQ(screen.currentStep(), OdbcWizardStep::mapping);
        ASSERT_TRUE(waitFor([&] { return !screen.columnsOf(screen.selectedTables().first()).isEmpty(); }));
        screen.goNext();
        ASSERT_EQ(screen.currentStep(), OdbcWizardStep::import);
    }
    // The test configuration registers MDBTools too, listed before SQLite3: click the SQLite driver.
    static void chooseSqliteDriver(OdbcImportScreen &screen) {
        for (QListWidget *list : screen.findChildren<QListWidget *>())
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == "SQLite3") {
                    emit list->itemClicked(list->item(i));
                    return;
                }
        FAIL() << "the SQLite3 driver is not listed";
    }
    // Driver and connection (tested): the screen lists the source's tables, the first one selected.
    void walkToTables(OdbcImportScreen &screen) {
        screen.show();
        ASSERT_TRUE(waitFor([&] { return !screen.drivers().isEmpty(); }));
        chooseSqliteDriver(screen);
        screen.goNext();
        ASSERT_EQ(screen.currentStep(), OdbcWizardStep::connection);
        screen.goNext();
        EXPECT_EQ(screen.fieldError("test"), "Test the connection before continuing.");
        EXPECT_EQ(screen.currentStep(), OdbcWizardStep::connection);
        screen.passwordField()->setText("typed pass");
        EXPECT_EQ(screen.displayConnectionString(), "DSN=Shared;PWD=********;");
        screen.testConnection();
        ASSERT_TRUE(waitFor([&] { return screen.connectionTestOk().has_value(); }));
        ASSERT_TRUE(*screen.connectionTestOk()) << screen.connectionTestMessage().toStdString();
        screen.goNext();
        ASSERT_EQ(screen.currentStep(), OdbcWizardStep::selectTables);
        ASSERT_TRUE(waitFor([&] { return screen.sourceTables().contains("customers"); }));
        EXPECT_EQ(screen.selectedTables().size(), 1);
    }
};

// A failure that is not the driver's own reads by its kind: behind "Connection failed: " in the
// connection test, as "Exception: " and its message when the tables cannot be listed.
TEST_F(OdbcImportScreenTest, PlainFailuresOfTheSourceReadAsTheirKind) {
    OdbcImportScreen screen(manager, project);
    screen.setConnector(
        [](const QString &) -> std::shared_ptr<OdbcConnection> { throw std::runtime_error("the network went away"); });
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.drivers().isEmpty(); }));
    chooseSqliteDriver(screen);
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::connection);
    screen.testConnection();
    ASSERT_TRUE(waitFor([&] { return screen.connectionTestOk().has_value(); }));
    EXPECT_FALSE(*screen.connectionTestOk());
    EXPECT_EQ(screen.connectionTestMessage(), "Connection failed: the network went away");

    screen.setConnector(&OdbcImportScreen::connectSource);
    screen.setTableLister(
        [](OdbcConnection &, const WindowsOdbcDriver &, const std::optional<QString> &) -> AccessTableListing {
            throw std::runtime_error("the catalog went away");
        });
    screen.testConnection();
    ASSERT_TRUE(waitFor([&] { return screen.connectionTestOk().value_or(false); }))
        << screen.connectionTestMessage().toStdString();
    bool listed = false;
    QObject::connect(&screen, &OdbcImportScreen::tablesListed, [&] { listed = true; });
    screen.goNext();
    ASSERT_TRUE(waitFor([&] { return listed; }));
    QStringList shown;
    for (QLabel *label : screen.findChildren<QLabel *>(Notice::objectName()))
        shown.append(label->text());
    EXPECT_TRUE(shown.contains("Could not list tables: Exception: the catalog went away"))
        << shown.join(" / ").toStdString();
    EXPECT_TRUE(screen.sourceTables().isEmpty());
}

TEST_F(OdbcImportScreenTest, ImportsThroughEveryStepAndStoresNoPassword) {
    OdbcImportScreen screen(manager, project);
    walkToImport(screen);
    const QString table = screen.selectedTables().first();
    EXPECT_EQ(table, "customers");
    const QList<OdbcSourceColumn> columns = screen.columnsOf(table);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[2].typeKey, "decimal");
    EXPECT_EQ(columns[1].sampleValue, QString("Ann"));
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    ASSERT_TRUE(screen.importDone()) << screen.importErrors().join("; ").toStdString();
    EXPECT_EQ(screen.importResult()->rowCount(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM main.customers"), 2);
    const QString recorded = TableMetadataRegistry::load(manager, "customers")->creationSql;
    EXPECT_FALSE(recorded.contains("typed pass"));
    EXPECT_TRUE(recorded.contains("\"connectionStringDisplay\":\"DSN=Shared;PWD=")) << recorded.toStdString();
    EXPECT_FALSE(screen.returnedResult()) << "only View imported data returns the tables";
}

// A date the source keeps as text that reads as no date is left empty in the column typed Date, and the wizard
// says so where it says the import is complete, and in the notice after it.
TEST_F(OdbcImportScreenTest, ValuesTheChosenTypeCannotReadAreCountedWhenTheImportCompletes) {
    source->execute("ALTER TABLE customers ADD COLUMN joined TEXT");
    source->execute("UPDATE customers SET joined = CASE id WHEN 1 THEN '2024-01-02' ELSE 'soon' END");
    source->execute("INSERT INTO customers VALUES (3, 'Cy', 1, '  '), (4, 'Di', 2, '31.02.2024')");
    OdbcImportScreen screen(manager, project);
    walkToTables(screen);
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::mapping);
    ASSERT_TRUE(waitFor([&] { return screen.columnsOf("customers").size() == 4; }));
    // The type of "joined", chosen from the keyboard: String, then the next choice down, Date.
    QComboBox *type = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QTableWidget *grid : screen.findChildren<QTableWidget *>())
            for (int row = 0; row < grid->rowCount(); ++row)
                if (grid->item(row, 0) && grid->item(row, 0)->text().startsWith("joined") && grid->cellWidget(row, 1))
                    type = grid->cellWidget(row, 1)->findChild<QComboBox *>();
        return type && type->isVisible();
    }));
    ASSERT_EQ(type->currentText(), "String");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return screen.columnsOf("customers").value(3).typeKey == "date"; }));
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::import);
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    ASSERT_TRUE(screen.importDone()) << screen.importErrors().join("; ").toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM main.customers WHERE joined IS NULL"), 3);
    const QString said = "2 value(s) could not be read as their column's type and were left empty: 2 values of column "
                         "joined (Date).";
    auto *shown = screen.findChild<QLabel *>("kto_odbc_unread_values");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(waitFor([&] { return shown->isVisible(); })) << "the layout shows it once events run";
    EXPECT_EQ(shown->text(), said);
    EXPECT_EQ(odbcImportedNotice(*screen.importResult()), "Imported \"customers\" (4 rows). " + said);
}

TEST_F(OdbcImportScreenTest, ReplaceOffRefusesAnExistingTableAndRetryWithReplaceOn) {
    manager.execute("CREATE TABLE main.customers (keep INTEGER)");
    manager.execute("INSERT INTO main.customers VALUES (7)");
    OdbcImportScreen screen(manager, project);
    walkToImport(screen);
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    ASSERT_EQ(screen.importErrors().size(), 1);
    EXPECT_TRUE(screen.importErrors().first().contains("already exists"))
        << screen.importErrors().first().toStdString();
    EXPECT_EQ(count("SELECT keep FROM main.customers"), 7);
    screen.replaceExistingBox()->setChecked(true);
    screen.runImport("customers"); // a retry asks no question
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    EXPECT_TRUE(screen.importDone());
    EXPECT_EQ(count("SELECT count(*) FROM main.customers"), 2);
}

TEST_F(OdbcImportScreenTest, RowLimitIsAppliedOnOurSideForADriverWithoutTop) {
    source->execute("INSERT INTO customers VALUES (3, 'Cy', 1), (4, 'Di', 2)");
    OdbcImportScreen screen(manager, project);
    walkToImport(screen);
    screen.rowLimitField()->setText("3");
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    ASSERT_TRUE(screen.importDone()) << screen.importErrors().join("; ").toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM main.customers"), 3);
    const QString recorded = TableMetadataRegistry::load(manager, "customers")->creationSql;
    EXPECT_TRUE(recorded.contains("\"rowLimit\":3"));
    EXPECT_FALSE(recorded.contains("TOP")) << "SQLite takes no TOP clause";
}

// A cancel leaves the project as it was and says what that is: the earlier table whole where the import would
// have replaced it, no table where the name was new.
TEST_F(OdbcImportScreenTest, ACancelKeepsTheEarlierTableWholeOrMakesNoneAndSaysWhich) {
    const struct {
        bool existing;
        const char *said;
    } cases[] = {
        {true, "Import cancelled. Table \"customers\" is as it was before."},
        {false, "Import cancelled. No table was created."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        manager.execute("DROP TABLE IF EXISTS main.customers");
        if (c.existing) {
            manager.execute("CREATE TABLE main.customers (keep INTEGER)");
            manager.execute("INSERT INTO main.customers VALUES (7)");
        }
        OdbcImportScreen screen(manager, project);
        walkToImport(screen);
        screen.replaceExistingBox()->setChecked(true);
        QString asked;
        whenModal<QMessageBox>([&asked](QMessageBox *box) {
            asked = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Replace")
                    button->click();
        });
        screen.runImport();
        screen.cancelImport();
        EXPECT_EQ(asked, "Replace existing data?");
        ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
        EXPECT_FALSE(screen.importDone());
        EXPECT_EQ(screen.importErrors(), QStringList{c.said});
        EXPECT_EQ(count("SELECT count(*) FROM information_schema.tables WHERE table_name = 'customers'"),
                  c.existing ? 1 : 0);
        if (c.existing)
            EXPECT_EQ(count("SELECT keep FROM main.customers"), 7) << "the cancelled load replaced nothing";
    }
}

// The tables a user ticks in the list, by their names; the others are unticked.
void pickTables(OdbcImportScreen &screen, const QStringList &names) {
    for (QListWidget *list : screen.findChildren<QListWidget *>())
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            if (screen.sourceTables().contains(item->data(Qt::UserRole).toString()))
                item->setCheckState(names.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
        }
}

// The source declares its amounts DECIMAL(p, s), and the table keeps every digit of them: up to 38 digits in a
// DECIMAL(38, s), a DECIMAL(30, 2) as wide as that, and one past 38 digits refused by name with nothing made.
// SQLite would keep a DECIMAL column's amount as a double; the word TEXT after the type keeps its text, as an
// exact decimal comes from a server, while the driver still reports the column as DECIMAL(p, s). (The driver
// hands a NUMERIC column over as a double.)
TEST_F(OdbcImportScreenTest, AmountsAsWideAsTheSourceDeclaresAreKeptDigitForDigit) {
    source->execute("CREATE TABLE ledger (id INTEGER, two \"DECIMAL(38,2) TEXT\", three \"DECIMAL(38,3) TEXT\")");
    source->execute("CREATE TABLE wide (id INTEGER, two \"DECIMAL(30,2) TEXT\", three \"DECIMAL(30,3) TEXT\")");
    source->execute("CREATE TABLE too_wide (id INTEGER, two \"DECIMAL(40,2) TEXT\")");
    QStringList wideLines;
    for (const ::kto::testing::ExactAmountRow &row : ::kto::testing::exactAmountRows()) {
        const QString values = QStringLiteral("(%1, '%2', '%3')").arg(row.id).arg(row.two, row.three);
        source->execute("INSERT INTO ledger VALUES " + values);
        if (row.two.size() <= 32) { // 30 digits, a point and a sign
            source->execute("INSERT INTO wide VALUES " + values);
            wideLines.append(::kto::testing::exactAmountLines().at(row.id - 1));
        }
    }
    source->execute("INSERT INTO too_wide VALUES (1, '1.25')");
    OdbcImportScreen screen(manager, project);
    walkToTables(screen);
    pickTables(screen, {"ledger", "wide", "too_wide"});
    ASSERT_TRUE(waitFor([&] { return screen.selectedTables().size() == 3; }));
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::mapping);
    ASSERT_TRUE(waitFor([&] {
        return !screen.columnsOf("too_wide").isEmpty() && !screen.columnsOf("wide").isEmpty() &&
               !screen.columnsOf("ledger").isEmpty();
    }));
    EXPECT_EQ(screen.columnsOf("ledger").at(1).typeKey, "decimal");
    EXPECT_EQ(screen.columnsOf("ledger").at(2).decimals, 3);
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::import);
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
    ASSERT_EQ(screen.importErrors().size(), 1) << screen.importErrors().join("; ").toStdString();

    EXPECT_EQ(::kto::testing::exactAmountsStored(manager, "ledger"), ::kto::testing::exactAmountLines());
    EXPECT_EQ(::kto::testing::exactAmountsStored(manager, "wide"), wideLines);
    auto typeOf = [&](const QString &table, const QString &column) {
        return manager
            .query(QStringLiteral("SELECT data_type FROM information_schema.columns WHERE table_name = '%1' AND "
                                  "column_name = '%2'")
                       .arg(table, column))
            .first()
            .values()
            .first()
            .toString();
    };
    EXPECT_EQ(typeOf("ledger", "two"), "DECIMAL(38,2)");
    EXPECT_EQ(typeOf("ledger", "three"), "DECIMAL(38,3)");
    EXPECT_EQ(typeOf("wide", "two"), "DECIMAL(30,2)");
    EXPECT_EQ(
        screen.importErrors(),
        QStringList{"Exception: Column \"two\" is DECIMAL(40,2) TEXT in the source: as Decimal with 2 decimal(s) "
                    "it needs 40 digits, and a decimal holds at most 38. Choose fewer decimals, or String to keep "
                    "its text."});
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.tables WHERE table_name = 'too_wide'"), 0);
    EXPECT_EQ(screen.importResult()->unreadValues(), 0);
}

// The import step's one progress of a table: its bar and the status line under it.
struct ShownProgress {
    int bar = -1;
    QString status;
};
ShownProgress shownProgress(OdbcImportScreen &screen) {
    ShownProgress shown;
    QList<QProgressBar *> bars;
    for (QProgressBar *bar : screen.findChildren<QProgressBar *>())
        if (bar->maximum() == 1000 && bar->isVisible())
            bars.append(bar);
    if (bars.size() != 1)
        return shown; // none, or the step drawn anew while the bar it replaces is still there
    shown.bar = bars.first()->value();
    static const QRegularExpression status(QString::fromUtf8("^([A-Z][a-z ]+ · )?\\d+( / \\d+)? rows"));
    for (QLabel *label : screen.findChildren<QLabel *>())
        if (label->isVisible() && status.match(label->text()).hasMatch())
            shown.status = label->text();
    return shown;
}

QPushButton *buttonNamed(QWidget &screen, const QString &text) {
    for (QPushButton *button : screen.findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

// A long table shows one progress: its bar never falls back, its status line names the step. Cancel while it reads
// keeps the table that was there; Retry then imports the whole table, the bar again never falling back.
TEST_F(OdbcImportScreenTest, ALongTableShowsItsStepNeverFallingBackAndCancelKeepsTheOldTable) {
    source->execute("CREATE TABLE big (n INTEGER, amount \"DECIMAL(12,2) TEXT\")");
    source->execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000) INSERT INTO big "
                    "SELECT n, CASE WHEN n % 10 = 0 THEN 'x' ELSE (n % 1000) || '.25' END FROM c");
    manager.execute("CREATE TABLE main.big AS SELECT 7 AS keep");
    OdbcImportScreen screen(manager, project);
    walkToTables(screen);
    pickTables(screen, {"big"});
    ASSERT_TRUE(waitFor([&] { return screen.selectedTables() == QStringList{"big"}; }));
    screen.goNext();
    ASSERT_TRUE(waitFor([&] { return !screen.columnsOf("big").isEmpty(); }));
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::import);
    QCheckBox *replace = screen.replaceExistingBox();
    QTest::mouseClick(replace, Qt::LeftButton, {}, QPoint(8, replace->height() / 2)); // on its box
    ASSERT_TRUE(replace->isChecked());
    whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    ASSERT_TRUE(waitFor([&] { return buttonNamed(screen, "Start import"); }));
    QTest::mouseClick(buttonNamed(screen, "Start import"), Qt::LeftButton);
    ASSERT_TRUE(screen.importing());

    int last = -1;
    bool fellBack = false;
    QStringList steps;
    auto watch = [&] {
        ShownProgress shown = shownProgress(screen);
        if (shown.bar < 0)
            return shown; // drawn anew, or the run's end: no bar for now
        fellBack = fellBack || shown.bar < last;
        last = std::max(last, shown.bar);
        const QString step = shown.status.section(QString::fromUtf8(" · "), 0, 0);
        if (!step.isEmpty() && !step.front().isDigit() && !steps.contains(step))
            steps.append(step);
        return shown;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            const ShownProgress shown = watch();
            return (shown.status.startsWith(QString::fromUtf8("Reading the table · ")) && shown.bar > 0) ||
                   !screen.importing();
        },
        60000));
    ASSERT_TRUE(screen.importing()) << "the import ended before it showed how far it was";
    ASSERT_TRUE(buttonNamed(screen, "Cancel import"));
    QTest::mouseClick(buttonNamed(screen, "Cancel import"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return watch(), !screen.importing(); }, 60000));
    EXPECT_FALSE(fellBack);
    EXPECT_EQ(screen.importErrors(), QStringList{"Import cancelled. Table \"big\" is as it was before."});
    EXPECT_EQ(count("SELECT keep FROM main.big"), 7);

    last = -1;
    ASSERT_TRUE(waitFor([&] { return buttonNamed(screen, "Retry"); }));
    QTest::mouseClick(buttonNamed(screen, "Retry"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return watch(), !screen.importing(); }, 120000));
    ASSERT_TRUE(screen.importDone()) << screen.importErrors().join("; ").toStdString();
    EXPECT_FALSE(fellBack);
    EXPECT_EQ(steps.value(0), "Reading the table") << steps.join(" / ").toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM main.big"), 1000000);
    EXPECT_EQ(screen.importResult()->unreadValues(), 100000);
}

// Going back and choosing other tables starts a new column load; the earlier one, ending last, must not
// leave the newly chosen table without columns.
TEST_F(OdbcImportScreenTest, AColumnLoadOvertakenByANewerOneIsDropped) {
    OdbcImportScreen screen(manager, project);
    // Held by the loads too: a load the test no longer waits for may still end after it.
    const auto firstMayFinish = std::make_shared<QSemaphore>();
    const auto loads = std::make_shared<std::atomic<int>>(0);
    const auto finished = std::make_shared<std::atomic<int>>(0);
    const auto release = qScopeGuard([firstMayFinish] { firstMayFinish->release(); }); // whatever fails
    screen.setColumnLoader([firstMayFinish, loads, finished](OdbcConnection &connection, const QString &table) {
        if ((*loads)++ == 0)
            firstMayFinish->acquire();
        auto columns = OdbcImportScreen::loadSourceColumns(connection, table);
        ++*finished;
        return columns;
    });
    walkToTables(screen);
    ASSERT_EQ(screen.selectedTables(), QStringList{"customers"});
    screen.goNext(); // the first load starts, and waits
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::mapping);
    screen.goBack();
    // The table list: the one whose entries name the source's tables.
    for (QListWidget *list : screen.findChildren<QListWidget *>())
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            const QString name = item->data(Qt::UserRole).toString();
            if (name == "customers" || name == "order lines")
                item->setCheckState(name == "order lines" ? Qt::Checked : Qt::Unchecked);
        }
    ASSERT_TRUE(waitFor([&] { return screen.selectedTables() == QStringList{"order lines"}; }))
        << screen.selectedTables().join(",").toStdString();
    int loaded = 0;
    QObject::connect(&screen, &OdbcImportScreen::mappingLoaded, [&loaded] { ++loaded; });
    screen.goNext();
    ASSERT_TRUE(waitFor([&] { return loaded == 1; }, 120000)); // a loaded machine reads the columns slowly
    ASSERT_EQ(screen.columnsOf("order lines").size(), 1);
    firstMayFinish->release();
    // The held load ends only now; its result, handed over just after, must be dropped.
    ASSERT_TRUE(waitFor([&] { return *finished == 2; }, 120000));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(screen.columnsOf("order lines").size(), 1);
    EXPECT_EQ(loaded, 1);
}


// A column declared NUMERIC with no width (SQLite's, an unbounded numeric) holds what its source holds: its amounts of
// 19 and 20 digits arrive, where an 18-digit decimal would have emptied them. This driver hands them over as doubles
// of 15 significant digits: those digits arrive, and none made up past them (the engine's own cast of a double to
// a wide decimal gave 9223372036854779740.16).
TEST_F(OdbcImportScreenTest, ANumericWithNoDeclaredWidthKeepsItsWideAmounts) {
    source->execute("CREATE TABLE plain (id INTEGER, amount NUMERIC)");
    source->execute("INSERT INTO plain VALUES (1, 9223372036854775808.0), (2, -18446744073709551616.0), (3, 1.25)");
    OdbcImportScreen screen(manager, project);
    walkToTables(screen);
    pickTables(screen, {"plain"});
    ASSERT_TRUE(waitFor([&] { return screen.selectedTables().size() == 1; }));
    screen.goNext();
    ASSERT_TRUE(waitFor([&] { return !screen.columnsOf("plain").isEmpty(); }));
    screen.goNext();
    ASSERT_EQ(screen.currentStep(), OdbcWizardStep::import);
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
    ASSERT_TRUE(screen.importErrors().isEmpty()) << screen.importErrors().join("; ").toStdString();
    QStringList stored;
    for (const ResultRow &row : manager.query("SELECT amount::VARCHAR, typeof(amount) FROM plain ORDER BY id"))
        stored.append(row.values().at(0).toString() + " " + row.values().at(1).toString());
    EXPECT_EQ(stored.join(" | ").toStdString(),
              "9223372036854780000.00 DECIMAL(38,2) | -18446744073709600000.00 DECIMAL(38,2) | 1.25 DECIMAL(38,2)");
    EXPECT_EQ(screen.importResult()->unreadValues(), 0);
}
} // namespace
} // namespace kto
