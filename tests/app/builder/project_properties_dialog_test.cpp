// The project properties dialog on a real project file: its figures, OK, the compaction question's
// Cancel and Compact, and the refusal while a run goes.

#include "../shell/modal_helper.h"
#include "builder/project_properties_dialog.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Gives each test its own project file in which most of the space is free: a large table is
// written and dropped, and a small one stays.
class ProjectPropertiesDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;

    void SetUp() override {
        path = dir.filePath("sizes.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        // 400000 rows with a 32-character hash each, so this table outweighs everything else in
        // the file.
        manager.execute("CREATE TABLE big AS SELECT range AS id, md5(range::VARCHAR) AS payload FROM range(400000)");
        // Ten rows that must still be there after compaction.
        manager.execute("CREATE TABLE keep AS SELECT range AS id FROM range(10)");
        // Writes the large table into the file itself. Dropped before that, it might leave no free
        // space behind to measure.
        manager.execute("CHECKPOINT");
        manager.execute("DROP TABLE big");
        // Records the drop in the file, which turns the table's blocks into the free space the
        // tests look at.
        manager.execute("CHECKPOINT");
    }
    // Asks whether a label would show within the dialog, not whether it is on screen, so labels
    // hidden on purpose are left out while the dialog's own visibility does not matter.
    QStringList labels(QWidget *dialog) {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisibleTo(dialog))
                texts << label->text();
        return texts;
    }
};

} // namespace

TEST_F(ProjectPropertiesDialogTest, ShowsTheFiguresAndOkCloses) {
    // No project name is given, so the dialog falls back on the file name, sizes.kto. The three
    // numbers come out below as 2 flows, 3 scripts and 4 tables; the callback answers that no run
    // is going.
    ProjectPropertiesDialog dialog(manager, {path, std::nullopt, 2, 3, 4}, [] { return false; });
    dialog.show();
    // Must be checked before waitFor, which gives the loading time to end.
    EXPECT_TRUE(dialog.isLoading());
    EXPECT_FALSE(dialog.compactButton()->isEnabled()) << "disabled while loading";
    ASSERT_TRUE(test::waitFor([&] { return !dialog.isLoading(); }));
    const QStringList texts = labels(&dialog);
    EXPECT_TRUE(texts.contains("Name of project: sizes.kto"));
    EXPECT_TRUE(texts.contains("Location on computer: " + path));
    EXPECT_TRUE(texts.contains("Tables: 4"));
    EXPECT_TRUE(texts.contains("Scripts: 3"));
    EXPECT_TRUE(texts.contains("Flows: 2"));
    // The exact number of free bytes is up to the engine, so the expected text is built from the
    // dialog's own figures.
    EXPECT_TRUE(texts.contains("Free (Reclaimable) Space: " + formatBytes(dialog.stats().freeBytes)));
    EXPECT_GT(dialog.chart()->fractions().free, 0.5) << "most of the file is the dropped table";
    EXPECT_TRUE(dialog.compactButton()->isEnabled());
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(manager.isOpen());
}

// Rows written since the last checkpoint sit in the write-ahead log beside the file: the total counts them and says
// that it does, so a project of many rows in its log is not shown as a fraction of a megabyte.
TEST_F(ProjectPropertiesDialogTest, TheTotalCountsTheLogBesideTheFile) {
    // 60000 hashes of 32 characters are about 1.9 MB of text, enough to pass the 1 MiB asserted
    // below. No checkpoint follows, so the rows stay in the log.
    manager.execute("CREATE TABLE recent AS SELECT range AS id, md5(range::VARCHAR) AS payload FROM range(60000)");
    // Measured before the dialog opens: the equality below then also shows that reading the
    // figures left the log as it was.
    const qint64 log = QFileInfo(path + ".wal").size();
    ASSERT_GT(log, 1024 * 1024) << "the rows are in the log";
    ProjectPropertiesDialog dialog(manager, {path, std::nullopt, 2, 3, 4}, [] { return false; });
    dialog.show();
    ASSERT_TRUE(test::waitFor([&] { return !dialog.isLoading(); }));
    const DatabaseSizeStats &stats = dialog.stats();
    EXPECT_EQ(stats.logBytes, log);
    EXPECT_TRUE(labels(&dialog).contains("Total File Size: " + formatBytes(stats.totalBytes + log) + " (the file " +
                                         formatBytes(stats.totalBytes) + " and its write-ahead log " +
                                         formatBytes(log) + ")"))
        << labels(&dialog).join(" / ").toStdString();
    dialog.okButton()->click();
}

TEST_F(ProjectPropertiesDialogTest, CompactAsksFirstAndShrinksTheFileOnlyOnCompact) {
    ProjectPropertiesDialog dialog(manager, {path, QString("Sizes"), 0, 0, 1}, [] { return false; });
    dialog.show();
    ASSERT_TRUE(test::waitFor([&] { return !dialog.isLoading(); }));
    const qint64 fileBefore = QFileInfo(path).size();

    QString question;
    // The answer is set up before the click, because the question is already compared right after
    // click() returns.
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                button->click();
    });
    dialog.compactButton()->click();
    EXPECT_EQ(question, "This will run VACUUM to reclaim free space. Continue?");
    EXPECT_FALSE(dialog.isCompacting());
    EXPECT_EQ(QFileInfo(path).size(), fileBefore);

    bool finished = false, succeeded = false;
    // Connected before the second click, so the signal cannot be missed however soon the work
    // ends.
    QObject::connect(&dialog, &ProjectPropertiesDialog::compactionFinished, [&](bool ok) {
        finished = true;
        succeeded = ok;
    });
    bool okDisabledMeanwhile = false;
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Compact")
                button->click();
    });
    dialog.compactButton()->click();
    // The buttons can be looked at only while the work goes on. Had it already ended here,
    // okDisabledMeanwhile would stay false and the expectation further down would fail.
    if (dialog.isCompacting()) {
        okDisabledMeanwhile = !dialog.okButton()->isEnabled() && !dialog.compactButton()->isEnabled();
        dialog.reject(); // Escape while the file is being replaced does nothing
        EXPECT_TRUE(dialog.isVisible());
    }
    // Allows 30 seconds, since the whole file is replaced.
    ASSERT_TRUE(test::waitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(okDisabledMeanwhile);
    // The dropped table took up most of the file, so what remains must be under a quarter of the
    // old size.
    EXPECT_LT(QFileInfo(path).size(), fileBefore / 4);
    EXPECT_TRUE(manager.isOpen()) << "the project is open again for the builder";
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM keep").first().value("n").toLongLong(), 10);
    // With the write-ahead log the reopened session marked.
    const DatabaseSizeStats after = dialog.stats();
    ASSERT_GT(after.logBytes, 0);
    // The label must show the figures of the new file, not those loaded when the dialog opened.
    EXPECT_TRUE(labels(&dialog).contains("Total File Size: " + formatBytes(after.totalBytes + after.logBytes) +
                                         " (the file " + formatBytes(after.totalBytes) + " and its write-ahead log " +
                                         formatBytes(after.logBytes) + ")"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
}

TEST_F(ProjectPropertiesDialogTest, NoCompactionWhileARunGoes) {
    ProjectPropertiesDialog dialog(manager, {path, QString("Sizes"), 0, 0, 1}, [] { return true; });
    dialog.show();
    ASSERT_TRUE(test::waitFor([&] { return !dialog.isLoading(); }));
    const qint64 fileBefore = QFileInfo(path).size();
    // Called directly and not through the button, so the refusal is checked in the method itself.
    dialog.compactDatabase(true);
    EXPECT_FALSE(dialog.isCompacting());
    // The condition is never true: this simply lets 200 ms pass, in which a compaction started by
    // mistake could show in the file's size. The result is ignored on purpose.
    test::waitFor([] { return false; }, 200);
    EXPECT_EQ(QFileInfo(path).size(), fileBefore);
}
