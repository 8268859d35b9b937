// A delimited-text import whose typed columns hold text that does not read as their type keeps such values
// empty, and says how many of which column: the wizard's import, a flow run from the canvas and a batch run.

#include "../project/project_fixture.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "model/flow/flow_document.h"
#include "runner/flow_runner.h"
#include "support/test_paths.h"
#include "text/json.h"
#include "support/recording_notices.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using Notices = kto::test::RecordingNotices;

// Blank cells (empty or spaces) were empty in the file already and are no loss; "1,200.50" reads with its
// thousands separator.
constexpr const char *kLossyFile = "id,amount,day,stamp,label\n"
                                   "1,\"1,200.50\",2024-01-31,2024-01-31 10:00:00,a\n"
                                   "2,n/a,2024-02-30,not a time,b\n"
                                   "3,  ,,,c\n"
                                   "4,12x,soon,2024-01-31 11:30:00,d\n";

const QStringList kColumns{"id", "amount", "day", "stamp", "label"};
const QStringList kTypes{"numeric", "numeric", "date", "datetime", "string"};

class CsvUnreadValuesTest : public ProjectFixture {
protected:
    QString write(const QString &name, const char *text) {
        QString file = dir.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return file;
    }

    static ImportColumnModel typedColumns() {
        ImportColumnModel columns(kColumns);
        for (qsizetype i = 0; i < kTypes.size(); ++i)
            columns.setType(i, kTypes[i]);
        return columns;
    }

    // The Import Data task as its wizard saves it: the fields with the types the user chose.
    static RaruzazizTask importTask(const QString &file) {
        RaruzazizTask task({.id = "i",
                            .type = "Import Data",
                            .name = "Import sales",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                            .outputTableName = "Sales"});
        const QStringList words{"Numeric", "Numeric", "Date", "Datetime", "Character"};
        for (qsizetype i = 0; i < words.size(); ++i)
            task.outputFieldList.append(AclField(kColumns[i], words[i], i + 1, 24, words[i] == "Numeric" ? 2 : 0));
        return task;
    }
};

TEST_F(CsvUnreadValuesTest, TheImportCountsEachTypedColumnsUnreadTextAndKeepsItEmpty) {
    struct Case {
        const char *file;
        QList<std::pair<QString, qint64>> unread;
    };
    const Case cases[] = {
        {kLossyFile, {{"amount", 2}, {"day", 2}, {"stamp", 1}}},
        {"id,amount,day,stamp,label\n1,5,2024-01-01,2024-01-01 00:00:00,a\n2,,,,\n", {}},
        // A decimal comma is no thousands separator: dropped, "1,5" would read as 15 and "1.234,56" as 1.23456.
        {"id,amount,day,stamp,label\n1,\"1,5\",,,\n2,\"0,65\",,,\n3,\"1.234,56\",,,\n4,\"1,234.00\",,,\n"
         "5,\"-12,345,678\",,,\n6,\"1,23,456\",,,\n",
         {{"amount", 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = write("sales.csv", c.file);
        const ImportOutcome outcome = CsvImporter::importFile(
            manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Sales", .columns = typedColumns()});
        QList<std::pair<QString, qint64>> unread;
        for (const ImportUnreadColumn &column : outcome.unreadColumns)
            unread.append({column.column, column.count});
        EXPECT_EQ(unread, c.unread);
    }
    // The lossy file's last import was replaced by the clean one; the lossy one again keeps NULL for the text.
    const QString file = write("sales.csv", kLossyFile);
    const ImportOutcome outcome = CsvImporter::importFile(
        manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Sales", .columns = typedColumns()});
    ASSERT_EQ(outcome.rowCount, 4);
    ASSERT_EQ(outcome.unreadColumns.size(), 3);
    EXPECT_EQ(outcome.unreadColumns[0].typeWord, "Numeric");
    EXPECT_EQ(outcome.unreadColumns[1].typeWord, "Date");
    EXPECT_EQ(outcome.unreadColumns[2].typeWord, "Datetime");
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales WHERE amount IS NULL").toLongLong(), 3); // n/a, blank, 12x
    EXPECT_EQ(scalar("SELECT sum(amount) FROM Sales").toDouble(), 1200.5);
}

TEST_F(CsvUnreadValuesTest, AFlowRunFromTheCanvasNamesTheValuesItsImportLeftEmpty) {
    const QString file = write("sales.csv", kLossyFile);
    FlowRunRequest request;
    request.flow.tasks = {importTask(file)};
    request.projectPath = path;
    request.flowId = "F";
    request.tracked = false;
    Notices notices;
    FlowRunHooks hooks;
    hooks.notices = &notices;
    runFlow(manager, request, hooks);
    EXPECT_EQ(notices.texts, QStringList{"The run went to its end, but not everything succeeded:\n"
                                         "Import Data task \"Import sales\": 2 values of column amount (Numeric); "
                                         "2 values of column day (Date); 1 value of column stamp (Datetime) did "
                                         "not read as their type and were left empty."});
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales").toLongLong(), 4);

    // A clean file runs as before.
    write("sales.csv", "id,amount,day,stamp,label\n1,5,2024-01-01,2024-01-01 00:00:00,a\n");
    notices.texts.clear();
    runFlow(manager, request, hooks);
    EXPECT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
}

TEST_F(CsvUnreadValuesTest, ABatchRunWarnsOfTheValuesItsImportLeftEmpty) {
    const QString file = write("sales.csv", kLossyFile);
    const Json flow = FlowDocument::build({.tasks = {importTask(file)}}, FlowSaveMode::quindle);
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                    {dumpJson(flow)});
    manager.closeProject();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kto::test::korvelBinary(), {path, "/f", "Nightly", "--batch"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("WARNING: Import Data task \"Import sales\": 2 values of column amount (Numeric); 2 "
                                "values of column day (Date); 1 value of column stamp (Datetime) did not read as "
                                "their type and were left empty."))
        << output.toStdString();
}

} // namespace
