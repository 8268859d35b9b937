#include "../shell/modal_helper.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project_transfer/export_kto_project_dialog.h"
#include "project_transfer/import_from_project_dialog.h"
#include "project_transfer/import_progress_dialog.h"
#include "project_transfer/selection_sections.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace kto {
namespace {

using test::whenModal;
using test::whenModalNamed;

// Dialogs come up late on a machine busy with the whole suite; a watch that never acts still ends the test.
constexpr int kPatientMs = 30000;

// Answers the cancel question with the button of that text, after pressing the progress dialog's Cancel.
// `answered` is set once the answer is given.
void cancelWith(const QString &answer, std::atomic<bool> *answered = nullptr) {
    whenModal<ImportProgressDialog>(
        [answer, answered](ImportProgressDialog *dialog) {
            whenModalNamed<QMessageBox>(
                QStringLiteral("cancelImportQuestion"),
                [answer, answered](QMessageBox *box) {
                    for (QAbstractButton *button : box->buttons())
                        if (button->text() == answer)
                            button->click();
                    if (answered)
                        *answered = true;
                },
                kPatientMs);
            dialog->findChild<QPushButton *>(QStringLiteral("importProgressCancel"))->click();
        },
        kPatientMs);
}

// Work that reports as it goes until the cancel question has been answered, then a little longer, so the
// answer always meets a running import however slowly the dialogs come up; a cancel ends it at once.
void patientWork(const std::atomic<bool> &answered, const AclImportCancelToken &token,
                 const AclImportProgressCallback &progress) {
    int stepsAfterAnswer = 20;
    for (int i = 0; i < 6000 && stepsAfterAnswer > 0; ++i) {
        progress({AclToKtoImportPhase::insertingRows, QStringLiteral("Sales"), 50, i % 50, 0});
        throwIfImportCancelled(&token);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (answered)
            --stepsAfterAnswer;
    }
}

TEST(ImportProgressDialogTest, CancelAsksFirstAndOnlyYesStopsTheImport) {
    test::ModalWatchdog watchdog(2 * kPatientMs);
    DuckDbManager manager;
    std::atomic<bool> answered = false;
    cancelWith(QStringLiteral("No"), &answered);
    ImportRunOutcome outcome = runImportWithProgress(
        nullptr, "Importing from ACL project", ImportCancelWording::project, manager,
        [&answered](const AclImportCancelToken &token, const AclImportProgressCallback &progress) {
            patientWork(answered, token, progress);
        });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.error.isEmpty());
    cancelWith(QStringLiteral("Yes, cancel import"));
    outcome = runImportWithProgress(nullptr, "Importing from ACL project", ImportCancelWording::project, manager,
                                    [](const AclImportCancelToken &token, const AclImportProgressCallback &) {
                                        while (!token.isCancelled()) // ends only through the cancel
                                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                        throw AclImportCanceledException();
                                    });
    EXPECT_TRUE(outcome.cancelled);
    outcome = runImportWithProgress(
        nullptr, "Importing from Arbutus", ImportCancelWording::arbutus, manager,
        [](const AclImportCancelToken &, const AclImportProgressCallback &) { throw std::runtime_error("disk full"); });
    EXPECT_EQ(outcome.error, "disk full");
}

TEST(ImportProgressDialogTest, ShowsTheGaugeOnlyForWorkOfKnownSize) {
    ImportProgressDialog dialog("Importing from Arbutus", ImportCancelWording::arbutus);
    auto *gauge = dialog.findChild<DonutProgressGauge *>();
    auto *detail = dialog.findChild<QLabel *>(QStringLiteral("importProgressDetail"));
    dialog.showProgress({AclToKtoImportPhase::parsingFil, "Sales", 1000, 0, 250});
    EXPECT_DOUBLE_EQ(gauge->value(), 0.25);
    EXPECT_EQ(detail->text(), "Parsing: 250 of 1000 records");
    dialog.show();
    EXPECT_TRUE(gauge->isVisible());
    dialog.showProgress({AclToKtoImportPhase::insertingRows, "Sales", 0, 0, 0});
    EXPECT_FALSE(gauge->isVisible());
    EXPECT_FALSE(detail->isVisible());
    dialog.finish();
}

TEST(SelectionSectionsTest, HeaderBoxesFollowTheirSection) {
    SelectionSections sections(true);
    sections.addSection("table:", "Tables", "table_chart", {{"A", "A", {}}, {"B", "B", {}}, {"C", "C", {}}});
    sections.addSection("flow:", "Flows", "account_tree", {{"A", "A", {}}});
    sections.addSection("script:", "Scripts", "code", {});
    EXPECT_EQ(sections.headerBox("script:"), nullptr);
    sections.itemBox("table:", "B")->click();
    sections.itemBox("table:", "C")->click();
    EXPECT_EQ(sections.headerBox("table:")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(sections.selected("table:"), QStringList{"A"});
    sections.headerBox("table:")->click();
    EXPECT_EQ(sections.selected("table:"), (QStringList{"A", "B", "C"}));
    sections.headerBox("table:")->click();
    EXPECT_TRUE(sections.selected("table:").isEmpty());
    EXPECT_EQ(sections.selected("flow:"), QStringList{"A"}); // another section keeps its own
    SelectionSections plain(false);
    plain.addSection("table:", "Tables", "table_chart", {{"A", "A", {}}, {"B", "B", {}}});
    plain.itemBox("table:", "A")->click();
    EXPECT_EQ(plain.headerBox("table:")->checkState(), Qt::Unchecked);
}

class ProjectTransferDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString target;

    void SetUp() override {
        target = dir.filePath("target.kto");
        manager.openProject(target);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
};

TEST_F(ProjectTransferDialogTest, ImportsTheSelectionAndReportsTheCounts) {
    const QString source = dir.filePath("source.kto");
    {
        DuckDbManager other;
        other.openProject(source);
        QuindleSchemaInitializer::createQuindleSchema(other);
        other.execute("CREATE TABLE Sales AS SELECT range AS id FROM range(10)");
        other.execute("CREATE TABLE Skip AS SELECT 1 AS id");
        other.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', '{}')");
        other.closeProject();
    }
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
    test::ModalWatchdog watchdog;
    ProjectImportOffer offer{source, true, {"Sales", "Skip"}, {}, {"Nightly"}, false};
    QList<int> counts;
    ImportFromProjectDialog dialog(&manager, target, true, offer, [&](int t, int s, int f) { counts = {t, s, f}; });
    dialog.show();
    dialog.sections()->itemBox("table:", "Skip")->click();
    dialog.findChild<QPushButton *>("importSelectedButton")->click();
    EXPECT_EQ(counts, (QList<int>{1, 0, 1}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ResultRows rows = manager.query("SELECT count(*) AS c FROM Sales_2");
    EXPECT_EQ(rows.first().value("c").toInt(), 10);
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'Skip'").isEmpty());
}

// An ACL table whose data file has a value that cannot be read: the import tells it beside the window,
// with the table, until the user dismisses it.
TEST_F(ProjectTransferDialogTest, UnreadableAclValuesAreToldWithTheirTable) {
    const QString source = dir.filePath("Audit.ACL");
    QFile project(source);
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("^LAYOUT   Counts   3 D.T,\nN NUMERIC 1 3\n^FORMAT Counts Counts \"\" \"Counts.fil\" 0 ASCII\n");
    project.close();
    QFile data(dir.filePath("Counts.fil"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(" 12ghi 7");
    data.close();
    test::ModalWatchdog watchdog;
    QWidget window;
    window.resize(900, 600);
    window.show();
    ImportFromProjectDialog dialog(
        &manager, target, true, {source, false, {"Counts"}, {}, {}, true}, [](int, int, int) {}, &window);
    dialog.show();
    dialog.findChild<QPushButton *>("importSelectedButton")->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    QStringList notices;
    for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
        notices << label->text();
    ASSERT_EQ(notices.size(), 1) << notices.join("|").toStdString();
    EXPECT_TRUE(notices.first().startsWith("Table \"Counts\": 1 value could not be read and is empty (NULL)"))
        << notices.first().toStdString();
}

// A data file one byte short of its last record, and a layout with a field past its record length: the first table
// comes in with what was left out said beside the window, the second is not imported and the window says why,
// where 99 rows came in without a word and the other table's rows came in shifted.
TEST_F(ProjectTransferDialogTest, AclDataFilesThatDoNotFitTheirLayoutSayWhatWasLeftOut) {
    const QString source = dir.filePath("Audit.ACL");
    QFile project(source);
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("^LAYOUT   Short   10 D.T,\nId ASCII 1 5\nName ASCII 6 5\n"
                  "^FORMAT Short Short \"\" \"Short.fil\" 0 ASCII\n"
                  "^LAYOUT   Wide   10 D.T,\nId ASCII 1 5\nName ASCII 6 5\nExtra ASCII 12 4\n"
                  "^FORMAT Wide Wide \"\" \"Wide.fil\" 0 ASCII\n");
    project.close();
    QByteArray records;
    for (int i = 0; i < 100; ++i)
        records += QStringLiteral("N%1Ann%2").arg(i, 4, 10, QChar('0')).arg(i, 2, 10, QChar('0')).toLatin1();
    for (const auto &[name, bytes] : {std::pair{"Short.fil", records.chopped(1)}, std::pair{"Wide.fil", records}}) {
        QFile data(dir.filePath(name));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(bytes);
    }
    test::ModalWatchdog watchdog;
    QWidget window;
    window.resize(900, 600);
    window.show();
    ImportFromProjectDialog dialog(
        &manager, target, true, {source, false, {"Short", "Wide"}, {}, {}, true}, [](int, int, int) {}, &window);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton *>("importSelectedButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    QStringList notices;
    for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
        notices << label->text();
    const QString shown = notices.join("\n");
    EXPECT_TRUE(shown.contains("Table \"Short\": the data file \"Short.fil\" ends in 9 byte(s) that make no whole "
                               "record of 10 bytes, which were not imported (a record cut short); 99 whole record(s) "
                               "were"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Field \"Extra\" lies at bytes 12 to 15 of a record, past the record length of 10: the "
                               "table's layout does not fit its data file \"Wide.fil\""))
        << shown.toStdString();
    EXPECT_EQ(manager.query("SELECT count(*) AS c FROM Short").first().value("c").toInt(), 99);
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'Wide'").isEmpty());
}

// Tables the import skips: each is listed beside the window with its reason, none hidden behind a count, a data
// file shorter than one record with its size.
TEST_F(ProjectTransferDialogTest, EveryAclTableSkippedIsListedWithItsReason) {
    const QString source = dir.filePath("Audit.ACL");
    QFile project(source);
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("^LAYOUT   Tiny   24 D.T,\nId ASCII 1 24\n^FORMAT Tiny Tiny \"\" \"Tiny.fil\" 0 ASCII\n"
                  "^LAYOUT   Lost   4 D.T,\nX ASCII 1 4\n^FORMAT Lost Lost \"\" \"Lost.fil\" 0 ASCII\n"
                  "^LAYOUT   Good   4 D.T,\nX ASCII 1 4\n^FORMAT Good Good \"\" \"Good.fil\" 0 ASCII\n");
    project.close();
    for (const auto &[name, bytes] :
         {std::pair{"Tiny.fil", QByteArray("fifteen bytes!!")}, std::pair{"Good.fil", QByteArray("abcd")}}) {
        QFile data(dir.filePath(name));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(bytes);
    }
    test::ModalWatchdog watchdog;
    QWidget window;
    window.resize(900, 600);
    window.show();
    ImportFromProjectDialog dialog(
        &manager, target, true, {source, false, {"Tiny", "Lost", "Good"}, {}, {}, true}, [](int, int, int) {}, &window);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton *>("importSelectedButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    QStringList notices;
    for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
        notices << label->text();
    EXPECT_TRUE(notices.contains("Some items were not imported:\n"
                                 "ACL→KTO: skip table Tiny (its data file \"Tiny.fil\" holds 15 byte(s), less than one "
                                 "record of 24 bytes)\n"
                                 "ACL→KTO: skip table Lost (no data file)"))
        << notices.join("|").toStdString();
    EXPECT_EQ(manager.query("SELECT count(*) AS c FROM Good").first().value("c").toInt(), 1);
}

TEST_F(ProjectTransferDialogTest, ExportDialogChecksTheSelectionAndNamesTheFile) {
    KtoExportableAssets assets;
    assets.tables = {{"A", 1024}, {"B", 2048}};
    assets.visualizations = {{"v1", "Pie", "pie", 100}};
    ExportKtoProjectDialog dialog(manager, target, assets, dir.path(), "target_Extract.kto");
    auto *estimate = dialog.findChild<QLabel *>("exportEstimate");
    EXPECT_EQ(estimate->text(), "Estimated export size: 131.1 KB");
    dialog.sections()->headerBox("table:")->click(); // all were selected: clears them
    EXPECT_EQ(estimate->text(), "Estimated export size: 128.1 KB");
    dialog.findChild<QLineEdit *>("exportFileName")->setText("Q3 extract");
    EXPECT_EQ(dialog.outputPath(), dir.filePath("Q3 extract.kto"));
    dialog.sections()->itemBox("visualization:", "v1")->click();
    dialog.show();
    dialog.findChild<QPushButton *>("exportButton")->click();
    EXPECT_TRUE(dialog.isVisible()); // nothing selected: the notice, and the dialog stays
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Q3 extract.kto")));
}

} // namespace
} // namespace kto
