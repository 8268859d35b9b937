// Times a 10-step flow over a generated table three ways: through the flow runner (tracked run, command
// log, statuses), as the same generated statements executed directly on DuckDB, and as those statements
// each in a transaction of its own with the log row and table records the runner commits with it, straight
// on the engine. The first difference is the runner's overhead; the second is what the log's transactions
// cost the engine alone, with nothing of the runner around them. Each size gets its own project file; the
// rounds turn which way goes first.
//
// Usage: kto_flow_runner_bench [rows ...] [--rounds N] [--log-rows N]
//   (default: 2000 200000 5000000, 9 rounds, an empty command log)
// Prints best, median and worst of the rounds, so the spread between rounds shows beside the best.
// --log-rows gives each project a command log of that many finished entries before the rounds, as a
// project in long use has: what a statement's commit costs can grow with the tables it writes to.

#include "bench_report.h"
#include "runner/batch_workflow_loader.h"
#include "model/codecs/field_definition.h"
#include "model/flow/flow_document.h"
#include "interpreter/sql_statement_splitter.h"
#include "project/command_log_writer.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"
#include "runner/flow_runner.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace kto;

namespace {

RaruzazizTask step(const QString &id, const QString &type, const QString &inputData, const QString &output,
                   const QString &filter = {}) {
    static double y = 0;
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = output,
                          .icon = {},
                          .position = QPointF(0, y += 100),
                          .inputData = inputData,
                          .filter = filter,
                          .outputTableName = output});
}

// Open Table, Extract, Define Field, Sort, Summarize, Open Table, Join, Extract, Summarize, Sort.
Json benchFlow() {
    const QString doubled =
        FieldDefinition("Doubled", "Amount * 2", false, false, std::nullopt, true, {}, QStringLiteral("Numeric"))
            .toString();
    const QList<RaruzazizTask> tasks{
        step("o1", "Open Table", "Sales", "Sales"),
        step("e1", "Extract Data", "Id,CustomerID,Amount,Region", "Big", "Amount > 10"),
        step("d1", "Define Field", doubled, "Big"),
        step("s1", "Sort Data", "Amount DESC", "Sorted"),
        step("m1", "Summarize", "Region|Amount:sum;Amount:avg||1", "ByRegion"),
        step("o2", "Open Table", "Customers", "Customers"),
        step("j1", "Join Table", "CustomerID|CustomerID|INNER|d1|o2||City", "Joined"),
        step("e2", "Extract Data", "CustomerID,City,Amount,Doubled", "Picked", "Amount < 90"),
        step("m2", "Summarize", "City|Doubled:sum||1", "ByCity"),
        step("s2", "Sort Data", "City", "CitiesSorted"),
    };
    const QList<TaskConnection> connections{
        {.sourceTaskId = "o1", .targetTaskId = "e1"}, {.sourceTaskId = "e1", .targetTaskId = "d1"},
        {.sourceTaskId = "d1", .targetTaskId = "s1"}, {.sourceTaskId = "s1", .targetTaskId = "m1"},
        {.sourceTaskId = "d1", .targetTaskId = "j1"}, {.sourceTaskId = "o2", .targetTaskId = "j1"},
        {.sourceTaskId = "j1", .targetTaskId = "e2"}, {.sourceTaskId = "e2", .targetTaskId = "m2"},
        {.sourceTaskId = "m2", .targetTaskId = "s2"}};
    return FlowDocument::build({.tasks = tasks, .connections = connections}, FlowSaveMode::quindle);
}

class CountingNotices : public FlowRunNotices {
public:
    QString last;
    void showNotice(Kind, const QString &text) override { last = text; }
};

qint64 timed(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

struct Timings {
    QList<qint64> ms;
    qint64 best() const { return *std::min_element(ms.begin(), ms.end()); }
    qint64 worst() const { return *std::max_element(ms.begin(), ms.end()); }
    double median() const {
        QList<qint64> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype half = sorted.size() / 2;
        return sorted.size() % 2 ? double(sorted[half]) : (sorted[half - 1] + sorted[half]) / 2.0;
    }
};

struct SizeResult {
    qint64 rows = 0;
    qsizetype tasks = 0;
    Timings direct, logged, runner;
    QList<double> roundRatios; // runner over direct, round by round
};

// Each statement with what the runner commits with it: its success row in the command log and the
// records of the tables it makes, written as the runner writes them (kept prepared statements).
// Their log ids count up from 1, far below the runner's, which start from the time.
void runLoggedOnEngine(DuckDbManager &manager, const QStringList &statements, const QString &flowId, qint64 &logId) {
    for (const QString &statement : statements) {
        const QList<TableMetadataRegistry::Write> writes =
            TableMetadataRegistry::writesAfterLoggedSql(flowId, std::nullopt, QStringLiteral("Visual Flow"), statement);
        manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
            QElapsedTimer timer;
            timer.start();
            const Result result = connection.query(statement);
            const auto kept = [&connection](const QString &sql, const QVariantList &params) {
                return connection.executeKept(sql, params).rowsChanged();
            };
            CommandLogWriter::insertRows({{.logId = ++logId,
                                           .at = QDateTime::currentDateTimeUtc(),
                                           .flowId = flowId,
                                           .stepId = QStringLiteral("step"),
                                           .commandText = statement,
                                           .source = QStringLiteral("Visual Flow"),
                                           .status = QStringLiteral("success"),
                                           .rowsAffected = result.rowsChanged(),
                                           .durationMs = timer.elapsed(),
                                           .resultSummary = QStringLiteral("Query executed successfully")}},
                                         kept);
            TableMetadataRegistry::applyWrites(writes, kept, TableMetadataRegistry::WritesRun::inOneTransaction);
        });
    }
}

// Entries as a finished statement of a flow leaves them, with ids 1..count.
void fillCommandLog(DuckDbManager &manager, qint64 count) {
    manager.execute(
        QStringLiteral("INSERT INTO kto_meta.command_log (log_id, ts_utc, flow_id, step_id, engine, command_text, "
                       "source, status, rows_affected, duration_ms, result_summary) SELECT i + 1, TIMESTAMP "
                       "'2026-01-01' + i * INTERVAL 1 SECOND, 'flow-' || (i % 40), 'step-' || (i % 12), 'duckdb', "
                       "'CREATE OR REPLACE TABLE \"T' || i || '\" AS SELECT * FROM \"Sales\" WHERE Amount > ' || "
                       "(i % 100), 'Visual Flow', 'success', i % 5000, i % 700, 'Query executed successfully' "
                       "FROM range(%1) t(i)")
            .arg(count));
    manager.execute(QStringLiteral("CHECKPOINT"));
}

// One size: a fresh project with the generated tables, then `rounds` of direct and runner.
std::optional<SizeResult> measure(qint64 rows, int rounds, qint64 logRows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.kto");
    DuckDbManager manager;
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute(QStringLiteral("CREATE TABLE Sales AS SELECT i AS Id, i % 1000 AS CustomerID, "
                                   "((i * 7919) % 10000) / 100.0 AS Amount, 'R' || (i % 17) AS Region "
                                   "FROM range(%1) t(i)")
                        .arg(rows));
    manager.execute(
        "CREATE TABLE Customers AS SELECT i AS CustomerID, 'City ' || (i % 50) AS City FROM range(1000) t(i)");
    if (logRows > 0)
        fillCommandLog(manager, logRows);

    // Loaded as a saved flow is, so every task sees its fields from the project's tables.
    FlowRunRequest request;
    request.flow = BatchWorkflowLoader::scriptRequest(manager, path, benchFlow());
    request.projectPath = path;
    request.flowId = QStringLiteral("bench");
    const FlowScript script = generateFlowScript(request.flow);
    if (qEnvironmentVariableIsSet("KTO_BENCH_PRINT_SQL"))
        std::cout << script.text.toStdString() << std::endl;
    CountingNotices notices;
    FlowRunHooks hooks;
    hooks.notices = &notices;

    // Each way starts from a checkpointed file without the flow's outputs, so none pays for another's
    // write-ahead log or its checkpoint, and replacing a table that exists costs more than creating it.
    // They take turns going first, so none always meets the cache another left.
    auto fresh = [&] {
        for (const RaruzazizTask &task : script.executionOrder)
            if (task.type != QLatin1String("Open Table"))
                manager.execute(QStringLiteral("DROP TABLE IF EXISTS ") + sqlQuoteIdentifier(task.outputTableName));
        manager.execute(QStringLiteral("CHECKPOINT"));
    };
    const QStringList statements = SqlStatementSplitter::splitStatements(script.text);
    qint64 loggedIds = logRows; // after the entries the log was given
    SizeResult result;
    result.rows = rows;
    result.tasks = script.executionOrder.size();
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            fresh();
            switch ((round + turn) % 3) {
            case 0: result.direct.ms.append(timed([&] { manager.execute(script.text); })); break;
            case 1:
                result.logged.ms.append(
                    timed([&] { runLoggedOnEngine(manager, statements, *request.flowId, loggedIds); }));
                break;
            default:
                notices.last.clear();
                result.runner.ms.append(timed([&] { runFlow(manager, request, hooks); }));
                if (!notices.last.startsWith(QStringLiteral("SQL executed successfully"))) {
                    std::cerr << "flow run failed: " << notices.last.toStdString() << "\n";
                    return std::nullopt;
                }
            }
        }
        result.roundRatios.append(double(result.runner.ms.last()) /
                                  double(std::max<qint64>(result.direct.ms.last(), 1)));
    }
    manager.closeProject();
    return result;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QList<qint64> sizes;
    int rounds = 9;
    qint64 logRows = 0;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        if (argument == QLatin1String("--rounds") && i + 1 < argc) {
            rounds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
        } else if (argument == QLatin1String("--log-rows") && i + 1 < argc) {
            logRows = QString::fromLocal8Bit(argv[++i]).toLongLong(&ok);
            ok = ok && logRows >= 0;
        } else {
            const qint64 rows = argument.toLongLong(&ok);
            ok = ok && rows > 0;
            sizes.append(rows);
        }
        if (!ok || rounds <= 0) {
            std::cerr << "usage: kto_flow_runner_bench [rows ...] [--rounds N] [--log-rows N]\n";
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes = {2000, 200000, 5000000};

    QList<SizeResult> results;
    const bench::BenchReport report(argc, argv, rounds);
    const QString loadBefore = bench::loadAverage();
    for (qint64 rows : sizes) {
        const std::optional<SizeResult> result = measure(rows, rounds, logRows);
        if (!result)
            return 1;
        results.append(*result);
    }
    std::printf("\nflow of %lld tasks, %d rounds each, load average %s before and %s after\n",
                static_cast<long long>(results.first().tasks), rounds, qPrintable(loadBefore),
                qPrintable(bench::loadAverage()));
    std::printf("%10s | %-22s | %-22s | %-17s | %-22s\n", "rows", "direct ms best/med/worst",
                "runner ms best/med/worst", "ms per task b/med", "ratio best/med/worst");
    for (const SizeResult &r : results) {
        const double tasks = double(std::max<qsizetype>(r.tasks, 1));
        const double perTaskBest = double(r.runner.best() - r.direct.best()) / tasks;
        const double perTaskMedian = (r.runner.median() - r.direct.median()) / tasks;
        const double bestRatio = double(r.runner.best()) / double(std::max<qint64>(r.direct.best(), 1));
        QList<double> ratios = r.roundRatios;
        std::sort(ratios.begin(), ratios.end());
        const qsizetype half = ratios.size() / 2;
        const double medianRatio = ratios.size() % 2 ? ratios[half] : (ratios[half - 1] + ratios[half]) / 2;
        std::printf("%10lld | %6lld %7.1f %7lld | %6lld %7.1f %7lld | %8.1f %8.1f | %6.3f %6.3f %8.3f\n",
                    static_cast<long long>(r.rows), static_cast<long long>(r.direct.best()), r.direct.median(),
                    static_cast<long long>(r.direct.worst()), static_cast<long long>(r.runner.best()),
                    r.runner.median(), static_cast<long long>(r.runner.worst()), perTaskBest, perTaskMedian, bestRatio,
                    medianRatio, ratios.last());
    }
    std::printf("(ms per task: runner minus direct over the tasks, of the best and of the median rounds; ratio best:\n"
                " best runner over best direct; med and worst: of the rounds' own runner-over-direct ratios)\n");
    std::printf("\n%10s | %-22s | %-20s | %-20s\n", "rows", "engine+log best/med/worst", "log ms/task b/med",
                "runner-rest ms/task");
    for (const SizeResult &r : results) {
        const double tasks = double(std::max<qsizetype>(r.tasks, 1));
        std::printf("%10lld | %6lld %7.1f %7lld | %9.1f %9.1f | %9.1f %9.1f\n", static_cast<long long>(r.rows),
                    static_cast<long long>(r.logged.best()), r.logged.median(),
                    static_cast<long long>(r.logged.worst()), double(r.logged.best() - r.direct.best()) / tasks,
                    (r.logged.median() - r.direct.median()) / tasks, double(r.runner.best() - r.logged.best()) / tasks,
                    (r.runner.median() - r.logged.median()) / tasks);
    }
    std::printf("(engine+log: each statement straight on the engine in a transaction of its own with the log row and\n"
                " table records the runner commits with it; log: that minus direct, what those transactions cost\n"
                " the engine; runner-rest: runner minus engine+log, what the runner adds around them)\n");
    return 0;
}
