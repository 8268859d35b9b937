// Times the import of a fixed-width print report side by side with what a user could write by hand:
// DuckDB's own read_csv of the same file as one column per line, cut into typed columns with substr and cast in
// one CREATE TABLE AS. Both give the fields the same types: two texts, a Date (DATE), a Number (DECIMAL(18, 2))
// and a Date Time (TIMESTAMP). Each pair runs in the same round, in alternating order, at a small and a large
// size; the figures are the median and the spread of the rounds, the ratio's taken within each round. The peak memory
// of each side is the process's resident high-water mark (VmHWM, reset through /proc/self/clear_refs before each run)
// during the run, the bench's own resident memory included, and its rise over the resident size when the run starts
// (memory freed by an earlier run and still resident is not counted in the rise).
//
// Usage: kto_print_report_import_bench [large lines = 1000000] [rounds = 5] [small lines = 100000]

#include "bench_report.h"
#include "importers/print_report/print_report_import.h"
#include "importers/print_report/print_report_json.h"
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
#include <vector>

using namespace kto;

namespace {

// A group heading every 50 lines, detail lines with an item, a description, a date, an amount and a time.
void writeReport(const QString &path, qint64 lines) {
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray buffer;
    for (qint64 i = 0; i < lines; ++i) {
        if (i % 50 == 0) {
            buffer += "Product Class: GROUP " + QByteArray::number(i / 50) + "\n";
            continue;
        }
        char line[128];
        std::snprintf(line, sizeof line,
                      "  %08lld  Item description %-6lld  2024-%02lld-%02lld  %12lld.%02lld  2024-%02lld-%02lld "
                      "%02lld:%02lld:%02lld\n",
                      static_cast<long long>(i), static_cast<long long>(i % 997), static_cast<long long>(1 + i % 12),
                      static_cast<long long>(1 + i % 28), static_cast<long long>((i * 7919) % 1000000),
                      static_cast<long long>(i % 100), static_cast<long long>(1 + i % 12),
                      static_cast<long long>(1 + i % 28), static_cast<long long>(i % 24),
                      static_cast<long long>(i % 60), static_cast<long long>((i * 7) % 60));
        buffer += line;
        if (buffer.size() > (1 << 20)) {
            out.write(buffer);
            buffer.clear();
        }
    }
    out.write(buffer);
}

QString definitionFor(const QString &path) {
    ReportReaderController c;
    c.loadReportFromText(QStringLiteral("x"), path);
    c.addFilter({LineType::data, 2, QStringLiteral("        "), MatchType::numeric});
    c.createField(QStringLiteral("item"), 2, 10, LineType::data, QStringLiteral("String"));
    c.createField(QStringLiteral("description"), 12, 35, LineType::data, QStringLiteral("String"));
    c.createField(QStringLiteral("day"), 37, 47, LineType::data, QStringLiteral("Date"), QStringLiteral("iso_ymd"));
    c.createField(QStringLiteral("amount"), 49, 64, LineType::data, QStringLiteral("Number"));
    c.createField(QStringLiteral("stamp"), 66, 85, LineType::data, QStringLiteral("DateTime"), std::nullopt,
                  QStringLiteral("iso_datetime"));
    return generatePrintReportJsonForConfig(c);
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
qint64 statusKb(const QByteArray &key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Starts a peak measurement: the high-water mark falls back to the present resident size.
qint64 startPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKb("VmRSS");
}

template <typename T>
std::vector<T> sorted(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}

void benchSize(const QString &folder, DuckDbManager &manager, qint64 lines, int rounds) {
    const QString file = folder + QStringLiteral("/report_%1.txt").arg(lines);
    writeReport(file, lines);
    const QString json = definitionFor(file);
    // The same columns by hand: one VARCHAR per line, the data lines picked by their key, cut and cast.
    const QString engineSql =
        QStringLiteral(
            "CREATE TABLE engine AS SELECT trim(substr(l, 3, 8)) AS item, trim(substr(l, 13, 23)) AS description, "
            "CAST(trim(substr(l, 38, 10)) AS DATE) AS day, CAST(trim(substr(l, 50, 15)) AS DECIMAL(18, 2)) AS amount, "
            "CAST(trim(substr(l, 67, 19)) AS TIMESTAMP) AS stamp "
            "FROM read_csv(%1, columns = {'l': 'VARCHAR'}, delim = '\\x1f', quote = '', escape = '', header = false, "
            "auto_detect = false) WHERE regexp_full_match(substr(l, 3, 8), '[0-9]+')")
            .arg(duckDbSqlStringLiteral(file));
    std::vector<qint64> ours, engine, oursPeak, enginePeak, oursHwm, engineHwm;
    std::vector<double> ratios;
    qint64 rowsOurs = 0, rowsEngine = 0;
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            manager.execute("DROP TABLE IF EXISTS ours; DROP TABLE IF EXISTS engine");
            manager.execute("CHECKPOINT");
            const qint64 rssBefore = startPeak();
            QElapsedTimer timer;
            timer.start();
            if ((round + turn) % 2 == 0) {
                rowsOurs = importPrintReportToDuckDb(manager, json, QStringLiteral("ours"), QStringLiteral("bench"),
                                                     std::nullopt, std::nullopt, {.writeCommandLog = false})
                               .rowCount;
                ours.push_back(timer.elapsed());
                oursHwm.push_back(statusKb("VmHWM"));
                oursPeak.push_back(oursHwm.back() - rssBefore);
            } else {
                manager.execute(engineSql);
                engine.push_back(timer.elapsed());
                engineHwm.push_back(statusKb("VmHWM"));
                enginePeak.push_back(engineHwm.back() - rssBefore);
                rowsEngine = manager.query("SELECT count(*) AS n FROM engine").first().values().first().toLongLong();
            }
            if (turn == 1)
                ratios.push_back(double(ours.back()) / double(std::max<qint64>(engine.back(), 1)));
        }
    const auto o = sorted(ours), e = sorted(engine), op = sorted(oursPeak), ep = sorted(enginePeak),
               oh = sorted(oursHwm), eh = sorted(engineHwm);
    const size_t mid = o.size() / 2;
    const bench::Spread ratio = bench::spreadOf(ratios);
    std::printf("lines %8lld  rows ours %8lld engine %8lld  ours %6lld ms [%lld..%lld]  engine %6lld ms [%lld..%lld]  "
                "ratio %.2f [%.2f..%.2f]\n",
                static_cast<long long>(lines), static_cast<long long>(rowsOurs), static_cast<long long>(rowsEngine),
                static_cast<long long>(o[mid]), static_cast<long long>(o.front()), static_cast<long long>(o.back()),
                static_cast<long long>(e[mid]), static_cast<long long>(e.front()), static_cast<long long>(e.back()),
                ratio.median, ratio.min, ratio.max);
    std::printf("lines %8lld  peak memory: VmHWM ours %6.1f MB [%.1f..%.1f] engine %6.1f MB [%.1f..%.1f]; "
                "its rise ours %6.1f MB [%.1f..%.1f] engine %6.1f MB [%.1f..%.1f]; file %.1f MB\n",
                static_cast<long long>(lines), oh[mid] / 1024.0, oh.front() / 1024.0, oh.back() / 1024.0,
                eh[mid] / 1024.0, eh.front() / 1024.0, eh.back() / 1024.0, op[mid] / 1024.0, op.front() / 1024.0,
                op.back() / 1024.0, ep[mid] / 1024.0, ep.front() / 1024.0, ep.back() / 1024.0,
                double(QFileInfo(file).size()) / (1024.0 * 1024.0));
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const qint64 small = argc > 3 ? QByteArray(argv[3]).toLongLong() : 100000;
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath(QStringLiteral("bench.kto")));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    for (const qint64 lines : {small, large})
        benchSize(dir.path(), manager, lines, rounds);
    manager.closeProject(true);
    return 0;
}
