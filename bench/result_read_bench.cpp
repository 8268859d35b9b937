// Times reading a whole query result through Result, as the table viewer and every screen that shows a
// query's rows read it: each column's text and value for every row, one column type at a time and all
// together, beside the query itself.
//
// Usage: kto_result_read_bench [rows = 100000] [rounds = 7]

#include "bench_report.h"
#include "engine/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace kto;

namespace {

// Fractional milliseconds, so a read shorter than one still counts: 250,000 ns gives 0.25.
double millis(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 100000;
    // Text that is not a number parses as 0, which the lower bound turns into one round, so the
    // lists of times are never empty.
    const int rounds = std::max(1, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7);
    const bench::BenchReport report(argc, argv, rounds);
    // Declared before the database: locals go in reverse order, so the connection and database are
    // gone before the directory is removed.
    QTemporaryDir dir;
    Database db(dir.filePath("result_bench.duckdb"));
    Connection conn(db);
    // Values follow from the row number, so runs with the same row count read the same data. Row
    // 13 gives 13 * 7919 = 102947, remainder 2947, so amount and price come to 29.47, and the
    // region is R13.
    conn.execute(QStringLiteral("CREATE TABLE sales AS SELECT range AS id, ((range * 7919 % 100000) / 100.0)::DOUBLE "
                                "AS amount, ((range * 7919 % 100000) / 100.0)::DECIMAL(18,2) AS price, 'R' || "
                                "(range % 17) AS region, DATE '2020-01-01' + (range % 1500)::INT AS sold, TIMESTAMP "
                                "'2020-01-01' + to_seconds(range) AS stamp, [range, range + 1] AS pair FROM range(%1)")
                     .arg(rows));
    // The star comes last and reads the seven columns together.
    for (const char *column : {"id", "amount", "price", "region", "sold", "stamp", "pair", "*"}) {
        std::vector<double> query, text, value;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            Result result = conn.query(QStringLiteral("SELECT %1 FROM sales").arg(QLatin1String(column)));
            query.push_back(millis(timer));
            // Both passes add to this sum and it is tested below, so the reads have a result that
            // is used. With no rows it stays 0.
            qint64 seen = 0;
            timer.restart();
            for (qint64 row = 0; row < result.rowCount(); ++row)
                for (int c = 0; c < result.columnCount(); ++c)
                    seen += result.text(row, c).size();
            text.push_back(millis(timer));
            timer.restart();
            for (qint64 row = 0; row < result.rowCount(); ++row)
                for (int c = 0; c < result.columnCount(); ++c)
                    seen += result.value(row, c).isValid();
            value.push_back(millis(timer));
            if (seen == 0)
                std::printf("(nothing read)\n");
        }
        // The three lists hold one time per round for this column.
        const bench::Spread q = bench::spreadOf(query), t = bench::spreadOf(text), v = bench::spreadOf(value);
        std::printf("%-7s rows %8lld  query %7.2f ms  text %8.2f ms [%.2f..%.2f]  value %8.2f ms [%.2f..%.2f]\n",
                    column, static_cast<long long>(rows), q.median, t.median, t.min, t.max, v.median, v.min, v.max);
        std::fflush(stdout);
    }
    return 0;
}
