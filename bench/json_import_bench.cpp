// Times the JSON file import and the REST import of the same records side by side with DuckDB's own typed
// read_json of the file into a table, and notes the peak memory of each: the file is streamed record by record,
// so the import should hold far less than the file. The columns are typed as a user types them: two Numeric
// (DECIMAL(18, 0) and DECIMAL(18, 2)), a Date and a Date Time, two texts; the engine is given the same types
// through read_json's columns. The REST side fetches the file's bytes from an HTTP server on 127.0.0.1 inside
// its process (the answer held in memory before the timer starts), so its figure is the request over loopback
// and the load of the answer. Each side runs in a process of its own on a fresh project, so its peak is its own
// and not another's high-water mark left in a shared process; the sides of a round run in an order that turns
// each round, at a small and at a large size.
//
// With "wide", the amount ten records before the end has 24 digits, which the import keeps by widening its column
// to DECIMAL(38, 2) where it stands; the engine is then given DECIMAL(38, 2) for the whole column from the start.
//
// Usage: kto_json_import_bench [large rows = 1500000] [rounds = 3] [small rows = 50000] [wide]
//        kto_json_import_bench --side ours|rest|engine|engine-wide <file>   (one side, as the bench runs it)

#include "bench_report.h"
#include "importers/json/json_row_loader.h"
#include "importers/rest_api/rest_api_client.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <iostream>
#include <thread>
#include <vector>

using namespace kto;

namespace {

// The process's peak resident memory (VmHWM) in MB (Linux; 0 elsewhere).
double peakMemoryMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

const QStringList kSourceKeys = {"id", "customer", "amount", "day", "stamp", "address.city"};

ImportColumnLists typedColumns() {
    return ImportColumnLists::withDefaults(
        {"id", "customer", "amount", "day", "stamp", "city"},
        {"numeric", "string", "numeric", "date", "datetime", "string"}, QStringList{"", "", "", "iso_ymd", "", ""},
        QStringList{"", "", "", "", "iso_datetime", ""}, QList<int>{0, 0, 2, 0, 0, 0});
}

JsonImportConfig oursConfig(const QString &file) {
    JsonImportConfig config;
    config.filePath = file;
    config.tableName = QStringLiteral("ours");
    config.sourceKeys = kSourceKeys;
    config.columns = typedColumns();
    return config;
}

// The engine's typed read: the types given to read_json, the nested city taken out in the same statement.
QString engineSql(const QString &file, bool wide) {
    return QStringLiteral("CREATE TABLE engine AS SELECT id, customer, amount, day, stamp, address.city AS city "
                          "FROM read_json(%1, format = 'array', columns = {'id': 'DECIMAL(18, 0)', 'customer': "
                          "'VARCHAR', 'amount': 'DECIMAL(%2, 2)', 'day': 'DATE', 'stamp': 'TIMESTAMP', "
                          "'address': 'STRUCT(city VARCHAR, zip VARCHAR)'})")
        .arg(duckDbSqlStringLiteral(file))
        .arg(wide ? 38 : 18);
}

// The REST import of the file's records, answered by a server on 127.0.0.1 that holds the file in memory.
void importOverHttp(DuckDbManager &manager, const std::string &body) {
    httplib::Server server;
    // Sent as it is: with its charset named, the server does not compress it on the way (the client asks for
    // compression, and compressing 200 MB would time the server).
    server.Get("/orders", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(body, "application/json; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RestApiImportConfig config;
    config.url = QStringLiteral("http://127.0.0.1:%1/orders").arg(port);
    config.tableName = QStringLiteral("rest");
    config.sourceKeys = kSourceKeys;
    config.columns = typedColumns();
    importRestApiConfigToDuckDb(manager, config);
    server.stop();
    serving.join();
}

// One side in this process: opens a fresh project, loads the file into it once and prints "<ms> <peak MB>
// <peak MB before the load>", the last the part of the peak that is the process and its open project.
int runSide(const QString &side, const QString &file) {
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::string body;
    if (side == QLatin1String("rest")) {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        body = in.readAll().toStdString();
    }
    const double openMb = peakMemoryMb();
    QElapsedTimer timer;
    timer.start();
    if (side == QLatin1String("ours"))
        importJsonConfigToDuckDb(manager, oursConfig(file));
    else if (side == QLatin1String("rest"))
        importOverHttp(manager, body);
    else
        manager.execute(engineSql(file, side == QLatin1String("engine-wide")));
    const qint64 ms = timer.elapsed();
    const double peakMb = peakMemoryMb();
    manager.closeProject();
    std::printf("%lld %.1f %.1f\n", static_cast<long long>(ms), peakMb, openMb);
    return 0;
}

struct Sample {
    double ms = 0;
    double peakMb = 0;
    double openMb = 0;
};

// Runs one side in a child process of this bench and reads its figures.
Sample sideInChild(const QString &side, const QString &file) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side, file});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::cerr << "the " << qPrintable(side) << " side failed\n";
        std::exit(1);
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> figures = lines.last().split(' ');
    if (figures.size() != 3) {
        std::cerr << "the " << qPrintable(side) << " side printed no figures\n";
        std::exit(1);
    }
    return {std::max(figures[0].toDouble(), 1.0), figures[1].toDouble(), figures[2].toDouble()};
}

QString spread(const std::vector<double> &values, const char *format) {
    const bench::Spread s = bench::spreadOf(values);
    return QString::asprintf(format, s.median, s.min, s.max);
}

void benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds, bool wide) {
    const QString file = folder + QStringLiteral("/orders_%1.json").arg(rows);
    const QString amount = wide ? QStringLiteral("CASE WHEN i = %1 THEN 123456789012345678901.25::DECIMAL(38, 2) ELSE "
                                                 "(((i * 7919) % 10000000) / 100.0)::DECIMAL(38, 2) END")
                                      .arg(rows - 10)
                                : QStringLiteral("((i * 7919) % 10000000) / 100.0");
    manager.execute(
        QStringLiteral("COPY (SELECT 9007199254740993 + i AS id, 'Customer ' || (i % 997) AS customer, "
                       "%3 AS amount, "
                       "strftime(DATE '2020-01-01' + (i % 1500)::INT, '%Y-%m-%d') AS day, "
                       "strftime(TIMESTAMP '2020-01-01 00:00:00' + INTERVAL (i * 37) SECOND, '%Y-%m-%d %H:%M:%S') "
                       "AS stamp, "
                       "{'city': 'City ' || (i % 101), 'zip': lpad((i % 99999)::VARCHAR, 5, '0')} AS address "
                       "FROM range(%1) t(i)) TO %2 (FORMAT json, ARRAY true)")
            .arg(rows)
            .arg(duckDbSqlStringLiteral(file), amount));
    const double fileMb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);

    const QStringList sides = {QStringLiteral("ours"), QStringLiteral("rest"),
                               wide ? QStringLiteral("engine-wide") : QStringLiteral("engine")};
    std::vector<double> ms[3], mb[3], openMb[3], ratios[2];
    for (int round = 0; round < rounds; ++round) {
        double roundMs[3] = {};
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (round + turn) % 3;
            const Sample s = sideInChild(sides[side], file);
            ms[side].push_back(s.ms);
            mb[side].push_back(s.peakMb);
            openMb[side].push_back(s.openMb);
            roundMs[side] = s.ms;
        }
        ratios[0].push_back(roundMs[0] / roundMs[2]);
        ratios[1].push_back(roundMs[1] / roundMs[2]);
    }
    std::printf("rows %9lld  file %7.1f MB  JSON file %s ms  REST %s ms  engine %s ms\n"
                "  time ratio  JSON file / engine %s  REST / engine %s\n"
                "  peak: JSON file %s MB  REST %s MB  engine %s MB  (before the load: %s MB, REST %s MB with its "
                "answer held by the server)\n",
                static_cast<long long>(rows), fileMb, qPrintable(spread(ms[0], "%6.0f [%.0f..%.0f]")),
                qPrintable(spread(ms[1], "%6.0f [%.0f..%.0f]")), qPrintable(spread(ms[2], "%6.0f [%.0f..%.0f]")),
                qPrintable(spread(ratios[0], "%.2f [%.2f..%.2f]")), qPrintable(spread(ratios[1], "%.2f [%.2f..%.2f]")),
                qPrintable(spread(mb[0], "%4.0f [%.0f..%.0f]")), qPrintable(spread(mb[1], "%4.0f [%.0f..%.0f]")),
                qPrintable(spread(mb[2], "%4.0f [%.0f..%.0f]")), qPrintable(spread(openMb[0], "%.0f [%.0f..%.0f]")),
                qPrintable(spread(openMb[1], "%.0f [%.0f..%.0f]")));
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "--side")
        return runSide(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const qint64 large = argc > 1 ? QString(argv[1]).toLongLong() : 1500000;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 3;
    const qint64 small = argc > 3 ? QString(argv[3]).toLongLong() : 50000;
    const bool wide = argc > 4 && QByteArrayView(argv[4]) == "wide";
    if (large <= 0 || rounds <= 0 || small <= 0 || (argc > 4 && !wide)) {
        std::cerr << "usage: kto_json_import_bench [large rows] [rounds] [small rows] [wide]\n";
        return 2;
    }
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("each side runs in a process of its own on a fresh project; peak = that process's peak resident memory "
                "(VmHWM); time ratio = import / engine within each round\n");
    for (const qint64 rows : {std::min(small, large), large})
        benchSize(dir.path(), manager, rows, rounds, wide);
    manager.closeProject();
    return 0;
}
