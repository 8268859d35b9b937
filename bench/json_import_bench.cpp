// Times the JSON file import side by side with DuckDB's own read_json into a table on the same project,
// and notes the peak memory of each: the file is streamed record by record, so the import should hold
// far less than the file. Each pair runs in the same round, in alternating order, at a small and at a
// large size.
//
// Usage: kto_json_import_bench [large rows = 1500000] [rounds = 3] [small rows = 50000]

#include "bench_report.h"
#include "importers/json/json_row_loader.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <vector>

using namespace kto;

namespace {

// Peak resident memory since the last reset, in MB (Linux; 0 elsewhere).
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double peakMemoryMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct Sample {
    qint64 ms = 0;
    double peakMb = 0;
};

Sample measured(const std::function<void()> &work) {
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    work();
    return {timer.elapsed(), peakMemoryMb()};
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

    JsonImportConfig config;
    config.filePath = file;
    config.tableName = QStringLiteral("ours");
    config.sourceKeys = {"id", "customer", "amount", "day", "address.city"};
    config.columns = ImportColumnLists::withDefaults({"id", "customer", "amount", "day", "city"},
                                                     {"string", "string", "numeric", "date", "string"},
                                                     QStringList{"", "", "", "iso_ymd", ""});
    const QString engineSql =
        QStringLiteral("CREATE TABLE engine AS SELECT CAST(id AS VARCHAR) AS id, customer, "
                       "CAST(amount AS DECIMAL(18, 2)) AS amount, CAST(day AS DATE) AS day, address.city AS city "
                       "FROM read_json(%1, format = 'array')")
            .arg(duckDbSqlStringLiteral(file));

    std::vector<double> oursMs, engineMs, oursMb, engineMb, ratios;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            manager.execute("DROP TABLE IF EXISTS ours; DROP TABLE IF EXISTS engine");
            manager.execute("CHECKPOINT");
            if ((round + turn) % 2 == 0) {
                const Sample s = measured([&] { importJsonConfigToDuckDb(manager, config); });
                oursMs.push_back(double(s.ms));
                oursMb.push_back(s.peakMb);
            } else {
                const Sample s = measured([&] { manager.execute(engineSql); });
                engineMs.push_back(double(std::max<qint64>(s.ms, 1)));
                engineMb.push_back(s.peakMb);
            }
        }
        ratios.push_back(oursMs.back() / engineMs.back());
    }
    const bench::Spread o = bench::spreadOf(oursMs), e = bench::spreadOf(engineMs), r = bench::spreadOf(ratios);
    std::printf("rows %9lld  file %7.1f MB  ours %6.0f ms [%.0f..%.0f] peak %6.0f MB  engine %6.0f ms [%.0f..%.0f] "
                "peak %6.0f MB  time ratio %.2f [%.2f..%.2f]\n",
                static_cast<long long>(rows), fileMb, o.median, o.min, o.max, bench::spreadOf(oursMb).median, e.median,
                e.min, e.max, bench::spreadOf(engineMb).median, r.median, r.min, r.max);
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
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
    std::printf("peak = process peak resident memory during the run; time ratio = ours / engine within each round\n");
    for (const qint64 rows : {std::min(small, large), large})
        benchSize(dir.path(), manager, rows, rounds);
    manager.closeProject();
    return 0;
}
