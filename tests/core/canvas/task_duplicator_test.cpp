// Duplicating a task: the copy's name, place, tables and files, inputs and run state; record counts
// from ACL data files.

#include "canvas/task_duplicator.h"
#include "canvas/task_record_count_calculator.h"
#include "visualization/visualization_record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Each task starts at (100, 100) with one fixed colour unless a test passes a position. Table,
// file, inputs and run state stay at their defaults, so a test sets just what it checks.
RaruzazizTask task(const QString &id, const QString &type, const QString &name, QPointF position = {100, 100}) {
    return RaruzazizTask({.id = id, .type = type, .name = name, .color = 0xFF112233, .position = position});
}

// Runs the duplicator the way the tests below share it: names in use are collected from the given
// tasks, the workspace is 2000 by 2000, and the name source hands out one fixed name.
RaruzazizTask duplicate(const RaruzazizTask &original, const QList<RaruzazizTask> &tasks,
                        const QList<TaskConnection> &connections = {}, const QString &generated = "Task007") {
    // The name source must be asked exactly once per copy. This also holds for a chart copy that
    // ends up under a versioned chart name and leaves the generated one unused.
    int calls = 0;
    RaruzazizTask copy = TaskDuplicator::duplicateTask(
        TaskDuplicator::namesInUse(tasks),
        [&] {
            ++calls;
            return generated;
        },
        original, QSizeF(2000, 2000), connections);
    EXPECT_EQ(calls, 1);
    return copy;
}

} // namespace

TEST(TaskDuplicator, CopyGetsTheGeneratedNameAPlaceAndAFreshState) {
    RaruzazizTask original = task("1", "Sort Data", "Big payments");
    original.outputTableName = "Big payments";
    original.status = TaskStatus::completed;
    original.isDisabled = true;
    original.recordsOut = 5;
    // The arguments after the type are start, length and decimals. The field list describes the
    // table, not a run, so it survives the copy while status, disabled flag and record count are
    // reset.
    original.outputFieldList = {AclField("Amount", "NUMERIC", 1, 8, 2)};
    const RaruzazizTask copy = duplicate(original, {original});
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(copy.name, "Task007"); // never a variant of the user's own name
    EXPECT_EQ(copy.outputTableName, "Task007");
    // Both axes stand at 140 before the snap and end at 138 and 154, so x and y do not snap alike.
    EXPECT_EQ(copy.position, QPointF(138, 154)); // 40 right and down, snapped
    EXPECT_EQ(copy.status, TaskStatus::notProcessed);
    EXPECT_FALSE(copy.isDisabled);
    EXPECT_FALSE(copy.recordsOut.has_value());
    EXPECT_EQ(copy.outputFieldList.size(), 1);
    EXPECT_TRUE(copy.outputConnections.isEmpty());

    // At the lower right edge the whole tile stays inside the workspace.
    const RaruzazizTask corner =
        TaskDuplicator::duplicateTask({}, [] { return QStringLiteral("Task002"); },
                                      task("2", "Sort Data", "Task001", {1800, 1800}), QSizeF(2000, 2000), {});
    // A tile is 156 wide and 140 high. From 1800 the offset gives 1840, with far edges at 1996 and
    // 1980, so there is little room left for the snap to push the tile outwards.
    EXPECT_LE(corner.position.x() + 156, 2000);
    EXPECT_LE(corner.position.y() + 140, 2000);
}

TEST(TaskDuplicator, TablesAndFilesOfTheUsersChoosingGetNewNames) {
    struct Case {
        const char *what;
        const char *type;
        const char *outputTable;
        const char *exportFile;
        const char *expectedTable;
        const char *expectedFile;
    };
    // A table named like its task takes the copy's new name, while a name of its own gets the next
    // free version: with "Ledger v2" taken, "Ledger" becomes "Ledger v3". Files are versioned
    // before the extension. The tables of Export Data and Open Table keep their names, because
    // these tasks do not write them.
    const QList<Case> cases{
        {"table follows the name", "Extract Data", "Task003", "", "Task007", ""},
        {"own table", "Extract Data", "Archive", "", "Archive v2", ""},
        {"own table, v2 taken", "Extract Data", "Ledger", "", "Ledger v3", ""},
        {"table of the input", "Export Data", "Sales", "C:/out/report.csv", "Sales", "C:/out/report v2.csv"},
        {"file, v2 taken", "Export to Excel", "", "C:/out/book.xlsx", "", "C:/out/book v3.xlsx"},
        {"read, not written", "Open Table", "Customers", "", "Customers", ""},
    };
    // These two tasks only occupy "Ledger v2" and "book v2.xlsx". They are passed in with each
    // case, so versions are checked against the whole task list and not just the original.
    RaruzazizTask ledgerCopy = task("9", "Extract Data", "Task009");
    ledgerCopy.outputTableName = "Ledger v2";
    RaruzazizTask bookCopy = task("10", "Export to Excel", "Task010");
    bookCopy.exportFilename = "C:/out/book v2.xlsx";
    for (const Case &c : cases) {
        RaruzazizTask original = task("1", c.type, "Task003");
        original.outputTableName = c.outputTable;
        original.exportFilename = c.exportFile;
        const RaruzazizTask copy = duplicate(original, {original, ledgerCopy, bookCopy});
        EXPECT_EQ(copy.outputTableName, c.expectedTable) << c.what;
        EXPECT_EQ(copy.exportFilename, c.expectedFile) << c.what;
    }
}

TEST(TaskDuplicator, InputsInTheCopiedOrder) {
    RaruzazizTask join = task("j", "Join Table", "Task003");
    // The stored order comes first, with the repeated "b" and the blank entry dropped. Sources
    // known only from the connections follow, which adds "c". The connection from "j" to "k"
    // leaves the task and is no input.
    join.inputConnections = {"b", "a", "b", ""};
    const QList<TaskConnection> connections{{"a", "j", 0}, {"b", "j", 0}, {"c", "j", 0}, {"j", "k", 0}};
    EXPECT_EQ(TaskDuplicator::upstreamIdsForTask(join, connections), (QStringList{"b", "a", "c"}));
    EXPECT_TRUE(TaskDuplicator::upstreamIdsForTask(task("x", "Sort Data", "X"), {}).isEmpty());
    // The copy stores the merged list, so it also gets "c", which the original's own list lacks.
    EXPECT_EQ(duplicate(join, {join}, connections).inputConnections, (QStringList{"b", "a", "c"}));
}

TEST(TaskDuplicator, VisualizationsTakeAVersionedChartName) {
    const QStringList inUse{"Task005", "Revenue", "Revenue v2"};
    EXPECT_EQ(TaskDuplicator::resolveVisualizationDuplicateName(inUse, "Task007", "Revenue"), "Revenue v3");
    // A blank chart name falls back to the generated name. So does "Task005" on the next line,
    // which does not turn into "Task005 v2" although it is in use just like "Revenue".
    EXPECT_EQ(TaskDuplicator::resolveVisualizationDuplicateName(inUse, "Task007", " "), "Task007");
    EXPECT_EQ(TaskDuplicator::resolveVisualizationDuplicateName(inUse, "Task007", "Task005"), "Task007");

    VisualizationFlowTaskConfig config;
    config.visualizationId = "old";
    config.visualizationName = "Revenue";
    RaruzazizTask chart = task("5", "Visualization", "Task005");
    chart.inputData = config.toInputData();
    const RaruzazizTask copy = duplicate(chart, {chart});
    // Only "Revenue" itself is taken here, so the first version is 2. The task and its
    // configuration must carry the same name.
    EXPECT_EQ(copy.name, "Revenue v2");
    const std::optional<VisualizationFlowTaskConfig> copied = VisualizationFlowTaskConfig::tryParse(copy.inputData);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->visualizationName, "Revenue v2");
    // The configuration is pointed at the copy's own id. If it kept "old", both tasks would refer
    // to one chart.
    EXPECT_EQ(copied->visualizationId, copy.id);

    // Text that does not parse as a configuration is copied unchanged rather than dropped or
    // replaced by a default.
    chart.inputData = "not json";
    EXPECT_EQ(duplicate(chart, {chart}).inputData, "not json");
}

TEST(TaskRecordCounts, RecordsOutFromDataFilesAndRecordsInByType) {
    QTemporaryDir dir;
    const QString project = QDir(dir.path()).filePath("Audit.ACL");
    // ASSERT_TRUE leaves only this lambda, so after a failed open the test goes on and the counts
    // below fail as well.
    const auto writeFile = [&](const QString &name, int bytes) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    writeFile("Open.FIL", 1000);
    writeFile("Extract.FIL", 1050);
    writeFile("Zero.FIL", 100);
    // Fields "a" and "b" together cover bytes 1 to 100, so 1000 bytes make 10 records. "Zero" has
    // a record length of 0, by which the file size cannot be divided.
    const QHash<QString, QList<AclField>> layouts{
        {"Open", {AclField("a", "ASCII", 1, 60, 0), AclField("b", "ASCII", 61, 40, 0)}},
        {"Extract", {AclField("a", "ASCII", 1, 100, 0)}},
        {"Zero", {AclField("a", "ASCII", 1, 0, 0)}},
    };
    const auto fields = [&](const QString &, const RaruzazizTask &t) { return layouts.value(t.outputTableName); };
    // An empty path stands for a table without a data file, as with "NoFile" below.
    const auto dataFile = [&](const RaruzazizTask &t) {
        const QString path = QDir(dir.path()).filePath(t.outputTableName + ".FIL");
        return QFile::exists(path) ? path : QString();
    };
    RaruzazizTask open = task("o", "Open Table", "Open");
    open.outputTableName = "Open";
    open.recordsIn = 3;
    RaruzazizTask extract = task("e", "Extract Data", "Extract");
    extract.outputTableName = "Extract";
    extract.inputConnections = {"o"};
    RaruzazizTask zero = task("z", "Sort Data", "Zero");
    zero.outputTableName = "Zero";
    zero.recordsOut = 42;
    RaruzazizTask exported = task("x", "Export Data", "Export");
    exported.outputTableName = "NoFile";
    exported.recordsOut = 7;
    RaruzazizTask join = task("j", "Join Table", "Join");
    join.inputConnections = {"o", "x"};
    QList<RaruzazizTask> tasks{open, extract, zero, exported, join};
    // The ids list each input before its readers: "o" before "e", and both inputs before the join.
    TaskRecordCountCalculator::calculateAll(project, fields, dataFile, tasks, {"o", "e", "z", "x", "j"});
    EXPECT_EQ(tasks[0].recordsOut, 10);
    EXPECT_FALSE(tasks[0].recordsIn.has_value()); // an Open Table reads a table, not a task
    EXPECT_EQ(tasks[1].recordsOut, 10);           // 1,050 bytes of 100-byte records
    EXPECT_EQ(tasks[1].recordsIn, 10);
    EXPECT_EQ(tasks[2].recordsOut, 42); // record length 0: unchanged
    EXPECT_EQ(tasks[3].recordsOut, 7);  // no data file: unchanged
    EXPECT_FALSE(tasks[4].recordsOut.has_value());

    // Records in by type, from the inputs' records out.
    RaruzazizTask a = task("a", "Sort Data", "A"), b = task("b", "Sort Data", "B"), c = task("c", "Sort Data", "C");
    a.recordsOut = 5;
    b.recordsOut = 7;
    c.recordsOut = 8;
    const QList<RaruzazizTask> inputs{a, b, c, task("n", "Sort Data", "N")};
    struct Case {
        const char *type;
        QStringList inputIds;
        std::optional<qint64> expected;
    };
    // Append adds its inputs, 5 + 7 + 8 = 20. A join of "a" and "n" gives 5 although "n" has no
    // count, but with one input it leaves the old value. Summarize over an uncounted input clears
    // the value, and a task without inputs keeps it.
    for (const Case &k :
         {Case{"Append", {"a", "b", "c"}, 20}, Case{"Join Table", {"a", "n"}, 5}, Case{"Join Table", {"a"}, 99},
          Case{"Summarize", {"n"}, std::nullopt}, Case{"Sort Data", {}, 99}}) {
        RaruzazizTask target = task("t", k.type, "T");
        // The preset 99 tells a count left alone from one that was cleared.
        target.recordsIn = 99;
        target.inputConnections = k.inputIds;
        InputRecordCountCalculator::calculateInputRecordCounts(inputs, target);
        EXPECT_EQ(target.recordsIn, k.expected) << k.type;
    }
    RaruzazizTask orphan = task("t", "Append", "T");
    orphan.inputConnections = {"missing"};
    // An input id that is not among the tasks is an error, not a count of zero.
    EXPECT_THROW(InputRecordCountCalculator::calculateInputRecordCounts(inputs, orphan), std::runtime_error);
}
