// Times a saved flow whose Import Data step reads a CSV with typed columns (id Numeric with no decimals,
// amount Numeric with 2, day Date), run whole as the scheduler runs it: the `korvel` process in batch mode,
// from its start to its exit, on a project holding the flow. Beside it, in the same round and alternating
// which goes first, the engine's own typed read of the same file into a table of a fresh database file,
// opened and closed: read_csv(types={'id': 'DECIMAL(18,0)', 'amount': 'DECIMAL(18,2)', 'day': 'DATE'}).
// The ratio is everything the user waits for in a batch run against the engine's typed read alone. A second
// line compares the same run with that read done whole by a process of its own (this bench started again
// with --engine-side), so both sides pay a process start, the libraries' loading and the file's open and
// close, as two commands run one after the other from a shell or a scheduler do.
//
// Usage: kto_batch_import_bench [large rows = 3000000] [rounds = 5] [small rows = 100000] [korvel binary]
// (the binary defaults to the one this build makes beside the bench folder).
//        kto_batch_import_bench --engine-side <database file> <csv>   (the engine's process, as the bench runs it)

#include "bench_report.h"
#include "engine/database.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/json.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

using namespace kto;

namespace {

void writeCsv(const QString &path, qint64 rows) {
    Database database;
    Connection connection(database);
    connection.execute(QStringLiteral("COPY (SELECT i AS id, 'Customer ' || (i % 997) AS customer, "
                                      "((i * 7919) % 100000) / 100.0 AS amount, DATE '2020-01-01' + (i % 1500)::INT "
                                      "AS day, 'R' || (i % 17) AS region FROM range(%1) t(i)) TO %2 (FORMAT csv, "
                                      "HEADER)")
                           .arg(rows)
                           .arg(duckDbSqlStringLiteral(path)));
}

// A project with one saved flow "Nightly": an Import Data step with the typed fields, as its wizard saves it.
void writeProject(const QString &project, const QString &csv) {
    DuckDbManager manager;
    manager.openProject(project);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    RaruzazizTask task({.id = "i",
                        .type = "Import Data",
                        .name = "Import sales",
                        .icon = {},
                        .position = QPointF(0, 0),
                        .inputData = encodeCsvImportTaskInputData(csv, ",", 0),
                        .outputTableName = "Sales"});
    const QStringList names{"id", "customer", "amount", "day", "region"};
    const QStringList types{"Numeric", "Character", "Numeric", "Date", "Character"};
    for (qsizetype i = 0; i < names.size(); ++i)
        task.outputFieldList.append(AclField(names[i], types[i], int(i + 1), 24, names[i] == "amount" ? 2 : 0));
    const Json flow = FlowDocument::build({.tasks = {task}}, FlowSaveMode::quindle);
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                    {dumpJson(flow)});
    manager.closeProject();
}

double timed(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void runBatch(const QString &korvel, const QString &project, const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(korvel, {project, QStringLiteral("/f"), QStringLiteral("Nightly"), QStringLiteral("--batch")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::cerr << "korvel --batch failed:\n" << process.readAll().toStdString();
        std::exit(1);
    }
}

void runEngine(const QString &file, const QString &csv) {
    QFile::remove(file);
    Database database(file);
    Connection connection(database);
    connection.execute(QStringLiteral("CREATE TABLE engine AS SELECT * FROM read_csv(%1, delim=',', header=true, "
                                      "types={'id': 'DECIMAL(18,0)', 'amount': 'DECIMAL(18,2)', 'day': 'DATE'})")
                           .arg(duckDbSqlStringLiteral(csv)));
}

void runEngineProcess(const QString &file, const QString &csv) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--engine-side"), file, csv});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::cerr << "the engine's process failed:\n" << process.readAll().toStdString();
        std::exit(1);
    }
}

void printPair(const char *name, qint64 rows, const std::vector<double> &ours, const std::vector<double> &engine) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < engine.size(); ++i)
        ratios.push_back(ours[i] / std::max(engine[i], 0.001));
    const bench::Spread o = bench::spreadOf(ours), e = bench::spreadOf(engine), r = bench::spreadOf(ratios);
    std::printf("%-40s rows %9lld  ours %8.1f ms [%.1f..%.1f]  engine %7.1f ms [%.1f..%.1f]  "
                "ratio %.3f  round ratios %.3f [%.3f..%.3f]\n",
                name, static_cast<long long>(rows), o.median, o.min, o.max, e.median, e.min, e.max,
                o.median / std::max(e.median, 0.001), r.median, r.min, r.max);
    std::fflush(stdout);
}

void benchSize(const QString &folder, const QString &korvel, qint64 rows, int rounds) {
    const QString csv = folder + QStringLiteral("/sales_%1.csv").arg(rows);
    const QString project = folder + QStringLiteral("/batch_%1.kto").arg(rows);
    const QString engineFile = folder + QStringLiteral("/engine_%1.duckdb").arg(rows);
    writeCsv(csv, rows);
    writeProject(project, csv);
    std::vector<double> ours, engine, engineProcess;
    for (int round = 0; round < rounds; ++round) {
        // Each round turns which of the three goes first.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: ours.push_back(timed([&] { runBatch(korvel, project, folder); })); break;
            case 1: engine.push_back(timed([&] { runEngine(engineFile, csv); })); break;
            default: engineProcess.push_back(timed([&] { runEngineProcess(engineFile, csv); })); break;
            }
        }
    }
    printPair("batch flow, csv typed", rows, ours, engine);
    printPair("batch flow, csv typed, engine process", rows, ours, engineProcess);
    QFile::remove(csv);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--engine-side") {
        runEngine(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    const qint64 large = argc > 1 ? QString(argv[1]).toLongLong() : 3000000;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 5;
    const qint64 small = argc > 3 ? QString(argv[3]).toLongLong() : 100000;
    const QString korvel = argc > 4 ? QString::fromLocal8Bit(argv[4])
                                    : QDir(QCoreApplication::applicationDirPath()).filePath("../src/korvel");
    if (large <= 0 || rounds <= 0 || small <= 0 || !QFile::exists(korvel)) {
        std::cerr << "usage: kto_batch_import_bench [large rows] [rounds] [small rows] [korvel binary]\n";
        return 2;
    }
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    std::printf("median of %d rounds [best..worst]; ours = the korvel --batch process of the saved flow, engine = "
                "its typed read_csv into a table of a fresh file, in this process or (engine process) in one of its "
                "own; round ratios = median [min..max] of each round's ours / engine\n",
                rounds);
    for (const qint64 rows : {std::min(small, large), large})
        benchSize(dir.path(), korvel, rows, rounds);
    return 0;
}
