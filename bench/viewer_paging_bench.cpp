// Times the table viewer's reads against the raw engine on the same reader connection: the first page,
// a jump to the middle and a filtered first page, each beside `SELECT ... LIMIT 200 OFFSET n`. The
// viewer's pages are in a total order (rowid last) while the raw ones only follow the scan. The counts
// the viewer reads off the UI thread are timed beside a plain COUNT(*) for information.
//
// Usage: kto_viewer_paging_bench [large rows = 10000000] [rounds = 7] [small rows = 200000]

#include "bench_report.h"
#include "project/duckdb_manager.h"
#include "viewer/table_page_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kto;

namespace {

qint64 timedMicros(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1000;
}

struct Spread {
    qint64 best = 0, median = 0, worst = 0;
};

Spread spreadOf(std::vector<qint64> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

struct Pair {
    const char *name;
    std::function<void()> ours;
    std::function<void()> engine;
    bool bounded; // held to the 1.5 ratio
};

bool runSize(qint64 rows, int rounds) {
    QTemporaryDir dir;
    DuckDbManager db;
    db.openProject(dir.filePath("viewer_bench.duckdb"));
    db.execute(QStringLiteral("CREATE TABLE sales AS SELECT range AS id, (range * 7919 % 100000) / 100.0 AS amount, "
                              "'R' || (range % 17) AS region, DATE '2020-01-01' + (range % 1500)::INT AS sold "
                              "FROM range(%1)")
                   .arg(rows));
    db.execute("CHECKPOINT");
    const TablePageReader reader(db);
    const TableViewerQuery plain{"sales", "", "", true};
    const TableViewerQuery filtered{"sales", "amount > 500", "", true};
    const ViewerRowHistogram histogram = reader.readHistogram(plain);
    const qint64 middle = rows / 2;
    const auto raw = [&db](const QString &sql) { return [&db, sql] { db.readerSelect(sql); }; };
    const std::vector<Pair> pairs = {
        {"first page", [&] { reader.readPage(plain, 0, 200, nullptr); }, raw("SELECT * FROM sales LIMIT 200 OFFSET 0"),
         true},
        {"jump to the middle", [&] { reader.readPage(plain, middle, 200, &histogram); },
         raw(QStringLiteral("SELECT * FROM sales LIMIT 200 OFFSET %1").arg(middle)), true},
        {"filtered first page", [&] { reader.readPage(filtered, 0, 200, nullptr); },
         raw("SELECT * FROM sales WHERE amount > 500 LIMIT 200 OFFSET 0"), true},
        {"filtered counts (info)", [&] { reader.readHistogram(filtered); },
         raw("SELECT COUNT(*) FROM sales WHERE amount > 500"), false},
    };
    bool withinBound = true;
    for (const Pair &pair : pairs) {
        std::vector<qint64> ours, engine;
        pair.ours(); // warm both once, so neither pays for the first read of the file
        pair.engine();
        for (int round = 0; round < rounds; ++round)
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0)
                    ours.push_back(timedMicros(pair.ours));
                else
                    engine.push_back(timedMicros(pair.engine));
            }
        const Spread o = spreadOf(ours), e = spreadOf(engine);
        const double ratio = double(o.median) / double(std::max<qint64>(e.median, 1));
        std::printf("%-24s rows %9lld  viewer %8.2f ms [%.2f..%.2f]  raw %8.2f ms [%.2f..%.2f]  ratio %.3f%s\n",
                    pair.name, static_cast<long long>(rows), o.median / 1000.0, o.best / 1000.0, o.worst / 1000.0,
                    e.median / 1000.0, e.best / 1000.0, e.worst / 1000.0, ratio,
                    pair.bounded && ratio > 1.5 ? "  (above 1.5)" : "");
        std::fflush(stdout);
        if (pair.bounded && ratio > 1.5)
            withinBound = false;
    }
    return withinBound;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 10000000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;
    const qint64 small = argc > 3 ? QString::fromLocal8Bit(argv[3]).toLongLong() : 200000;
    const bench::BenchReport report(argc, argv, std::max(1, rounds));
    bool ok = true;
    for (const qint64 rows : {std::min(small, large), large})
        ok = runSize(rows, std::max(1, rounds)) && ok;
    (void)ok; // a benchmark reports: the figures are read by people, never a pass mark
    return 0;
}
