// Times a 10-step flow over a generated table twice: through the flow runner (tracked run, command
// log, statuses) and as the same generated statements executed directly on DuckDB. The difference is
// the runner's overhead.
//
// Usage: kto_flow_runner_bench [rows = 5000000] [rounds = 3]

#include "batch/batch_workflow_loader.h"
#include "model/field_definition.h"
#include "model/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "runner/flow_runner.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>

using namespace kto;

namespace {

RaruzazizTask step(const QString &id, const QString &type, const QString &inputData, const QString &output,
                   const QString &filter = {}) {
    static double y = 0;
    return RaruzazizTask({.id = id, .type = type, .name = output, .icon = {}, .position = QPointF(0, y += 100),
                          .inputData = inputData, .filter = filter, .outputTableName = output});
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
    const QList<TaskConnection> connections{{.sourceTaskId = "o1", .targetTaskId = "e1"},
                                            {.sourceTaskId = "e1", .targetTaskId = "d1"},
                                            {.sourceTaskId = "d1", .targetTaskId = "s1"},
                                            {.sourceTaskId = "s1", .targetTaskId = "m1"},
                                            {.sourceTaskId = "d1", .targetTaskId = "j1"},
                                            {.sourceTaskId = "o2", .targetTaskId = "j1"},
                                            {.sourceTaskId = "j1", .targetTaskId = "e2"},
                                            {.sourceTaskId = "e2", .targetTaskId = "m2"},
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

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString(argv[1]).toLongLong() : 5000000;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 3;
    if (rows <= 0 || rounds <= 0) {
        std::cerr << "usage: kto_flow_runner_bench [rows] [rounds]\n";
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.kto");
    DuckDbManager manager;
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute(QStringLiteral("CREATE TABLE Sales AS SELECT i AS Id, i % 1000 AS CustomerID, "
                                   "((i * 7919) % 10000) / 100.0 AS Amount, 'R' || (i % 17) AS Region "
                                   "FROM range(%1) t(i)")
                        .arg(rows));
    manager.execute("CREATE TABLE Customers AS SELECT i AS CustomerID, 'City ' || (i % 50) AS City FROM range(1000) t(i)");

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

    // Both ways start from the same state: replacing a table that exists costs more than creating it.
    auto dropOutputs = [&] {
        for (const RaruzazizTask &task : script.executionOrder)
            if (task.type != QLatin1String("Open Table"))
                manager.execute(QStringLiteral("DROP TABLE IF EXISTS ") + sqlQuoteIdentifier(task.outputTableName));
    };
    qint64 direct = std::numeric_limits<qint64>::max(), runner = direct;
    for (int round = 0; round < rounds; ++round) {
        dropOutputs();
        direct = std::min(direct, timed([&] { manager.execute(script.text); }));
        dropOutputs();
        runner = std::min(runner, timed([&] { runFlow(manager, request, hooks); }));
        if (!notices.last.startsWith(QStringLiteral("SQL executed successfully"))) {
            std::cerr << "flow run failed: " << notices.last.toStdString() << "\n";
            return 1;
        }
    }
    const double ratio = double(runner) / double(std::max<qint64>(direct, 1));
    std::printf("rows: %lld, steps: %lld, rounds: %d (best of each)\n", static_cast<long long>(rows),
                static_cast<long long>(script.executionOrder.size()), rounds);
    std::printf("direct DuckDB: %lld ms\nflow runner:   %lld ms\nratio:         %.3f (overhead %.1f%%)\n",
                static_cast<long long>(direct), static_cast<long long>(runner), ratio, (ratio - 1.0) * 100.0);
    manager.closeProject();
    return 0;
}
