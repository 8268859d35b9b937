// Times the JSON file import side by side with DuckDB's own read_json into a table, and notes the peak memory
// of each: the file is streamed record by record, so the import should hold far less than the file. Each side
// runs in a process of its own on a fresh project, so its peak is its own and not the other's high-water mark
// left in a shared process; the sides of a round run in alternating order, at a small and at a large size.
//
// Usage: kto_json_import_bench [large rows = 1500000] [rounds = 3] [small rows = 50000]
//        kto_json_import_bench --side ours|engine <file>   (one side, as the bench runs it)

#include "bench_report.h"
#include "importers/json/json_row_loader.h"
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
#include <iostream>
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

JsonImportConfig oursConfig(const QString &file) {
    JsonImportConfig config;
    config.filePath = file;
    config.tableName = QStringLiteral("ours");
    config.sourceKeys = {"id", "customer", "amount", "day", "address.city"};
    config.columns = ImportColumnLists::withDefaults({"id", "customer", "amount", "day", "city"},
                                                     {"string", "string", "numeric", "date", "string"},
                                                     QStringList{"", "", "", "iso_ymd", ""});
    return config;
}

QString engineSql(const QString &file) {
    return QStringLiteral("CREATE TABLE engine AS SELECT CAST(id AS VARCHAR) AS id, customer, "
                          "CAST(amount AS DECIMAL(18, 2)) AS amount, CAST(day AS DATE) AS day, address.city AS city "
                          "FROM read_json(%1, format = 'array')")
        .arg(duckDbSqlStringLiteral(file));
}

// One side in this process: opens a fresh project, loads the file into it once and prints "<ms> <peak MB>
// <peak MB before the load>", the last the part of the peak that is the process and its open project.
int runSide(const QString &side, const QString &file) {
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    const double openMb = peakMemoryMb();
    QElapsedTimer timer;
    timer.start();
    if (side == QLatin1String("ours"))
        importJsonConfigToDuckDb(manager, oursConfig(file));
    else
        manager.execute(engineSql(file));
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

void benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds) {
    const QString file = folder + QStringLiteral("/orders_%1.json").arg(rows);
    manager.execute(
        QStringLiteral("COPY (SELECT 9007199254740993 + i AS id, 'Customer ' || (i % 997) AS customer, "
                       "((i * 7919) % 10000000) / 100.0 AS amount, "
                       "strftime(DATE '2020-01-01' + (i % 1500)::INT, '%Y-%m-%d') AS day, "
                       "{'city': 'City ' || (i % 101), 'zip': lpad((i % 99999)::VARCHAR, 5, '0')} AS address "
                       "FROM range(%1) t(i)) TO %2 (FORMAT json, ARRAY true)")
            .arg(rows)
            .arg(duckDbSqlStringLiteral(file)));
    const double fileMb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);

    std::vector<double> oursMs, engineMs, oursMb, engineMb, openMb, ratios;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours = (round + turn) % 2 == 0;
            const Sample s = sideInChild(ours ? QStringLiteral("ours") : QStringLiteral("engine"), file);
            (ours ? oursMs : engineMs).push_back(s.ms);
            (ours ? oursMb : engineMb).push_back(s.peakMb);
            openMb.push_back(s.openMb);
        }
        ratios.push_back(oursMs.back() / engineMs.back());
    }
    std::printf("rows %9lld  file %7.1f MB  ours %s ms  engine %s ms  time ratio %s\n"
                "                                 peak: ours %s MB  engine %s MB  (open project alone %s MB)\n",
                static_cast<long long>(rows), fileMb, qPrintable(spread(oursMs, "%6.0f [%.0f..%.0f]")),
                qPrintable(spread(engineMs, "%6.0f [%.0f..%.0f]")), qPrintable(spread(ratios, "%.2f [%.2f..%.2f]")),
                qPrintable(spread(oursMb, "%4.0f [%.0f..%.0f]")), qPrintable(spread(engineMb, "%4.0f [%.0f..%.0f]")),
                qPrintable(spread(openMb, "%.0f [%.0f..%.0f]")));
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
    if (large <= 0 || rounds <= 0 || small <= 0) {
        std::cerr << "usage: kto_json_import_bench [large rows] [rounds] [small rows]\n";
        return 2;
    }
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("each side runs in a process of its own on a fresh project; peak = that process's peak resident memory "
                "(VmHWM); time ratio = ours / engine within each round\n");
    for (const qint64 rows : {std::min(small, large), large})
        benchSize(dir.path(), manager, rows, rounds);
    manager.closeProject();
    return 0;
}
