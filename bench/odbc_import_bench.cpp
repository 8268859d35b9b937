// Times the ODBC table import (block fetch through the driver, appender staging, typed conversion and
// swap in one transaction) against the floor: a bare fetch loop over the same driver that binds and
// fetches the rows as the import must (row arrays of the import's size, bound column by column as 64-bit
// integers, doubles and text) and stores nothing. The SQLite ODBC driver is registered in a temporary
// driver-manager configuration.
//
// Each round times our block fetch alone and both import shapes, each beside a floor of its own in an
// order that alternates, over one source file prepared before the rounds; one untimed round first warms
// the page cache, the allocator and the engine, and checks that the floor and the imports see the same
// rows. The figures are the median [best..worst] of the pairs' own ratios to their floor.
//
// The source is opened with StepAPI=1. Without it the driver reads the whole result into memory at
// SQLExecDirect, every value a string of its own: the floor then spends most of its time in malloc and
// page faults, swings with the machine's memory traffic, and both sides hold the whole result at once.
//
// Usage: kto_odbc_import_bench [large rows = 1000000] [rounds = 7] [small rows = 20000]

#include "bench_report.h"
#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_table_loader.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <functional>
#include <sql.h>
#include <sqlext.h>
#include <vector>

using namespace kto;

namespace {

const char *driverFile() {
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"})
        if (QFile::exists(QString::fromUtf8(path)))
            return path;
    return nullptr;
}

const char *const kSql = "SELECT id, name, amount, created FROM bench";
// What the import binds for this table: 2,048 rows a fetch, the TEXT column in slots of the widest bound
// text and the DATE column (10 characters) in slots of 19. `checkImportShape` holds the import to it.
constexpr SQLULEN kBlockRows = 2048;
constexpr SQLLEN kNameWidth = 1025;
constexpr SQLLEN kDateWidth = 19;

// What a read saw: its rows and sums over them that an imported table must reproduce.
struct Seen {
    qint64 rows = 0;
    qint64 ids = 0;
    double amounts = 0;
    qint64 textBytes = 0;
    bool operator==(const Seen &) const = default;
};

// The floor: the driver's fetch into column arrays bound as the import binds them, nothing stored.
Seen bareFetch(OdbcConnection &connection) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt);
    std::vector<SQLBIGINT> ids(kBlockRows);
    std::vector<double> amounts(kBlockRows);
    std::vector<char> names(kBlockRows * kNameWidth), dates(kBlockRows * kDateWidth);
    std::array<std::vector<SQLLEN>, 4> indicators;
    for (std::vector<SQLLEN> &column : indicators)
        column.resize(kBlockRows);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(kBlockRows), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLExecDirect(stmt, (SQLCHAR *)kSql, SQL_NTS);
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, ids.data(), sizeof(SQLBIGINT), indicators[0].data());
    SQLBindCol(stmt, 2, SQL_C_CHAR, names.data(), kNameWidth, indicators[1].data());
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, amounts.data(), sizeof(double), indicators[2].data());
    SQLBindCol(stmt, 4, SQL_C_CHAR, dates.data(), kDateWidth, indicators[3].data());
    Seen seen;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLULEN r = 0; r < fetched; ++r) {
            seen.ids += ids[r];
            seen.amounts += amounts[r];
            seen.textBytes += indicators[1][r] + indicators[3][r];
        }
        seen.rows += qint64(fetched);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return seen;
}

// Our own block fetch with nothing done to the rows: what the import costs before the project sees a row.
struct NullSink : OdbcRowSink {
    qint64 rows = 0;
    qint64 firstBlock = 0;
    QList<OdbcValueKind> kinds;
    void columns(const QStringList &, const QList<OdbcValueKind> &k, const QList<int> &) override { kinds = k; }
    void block(const OdbcRowBlock &b) override {
        if (rows == 0)
            firstBlock = b.rowCount();
        rows += b.rowCount();
    }
    void restart() override { rows = 0; }
};

// The floor binds what the import binds: the same C types and the same rows a fetch.
bool checkImportShape(OdbcConnection &source, qint64 rows) {
    NullSink sink;
    source.stream(QString::fromUtf8(kSql), sink);
    const QList<OdbcValueKind> expected{OdbcValueKind::integer, OdbcValueKind::text, OdbcValueKind::real,
                                        OdbcValueKind::text};
    if (sink.kinds == expected && sink.rows == rows && sink.firstBlock == std::min<qint64>(rows, kBlockRows))
        return true;
    std::fprintf(stderr, "the import no longer fetches as the floor does (%lld rows a block)\n",
                 static_cast<long long>(sink.firstBlock));
    return false;
}

Seen importedSums(DuckDbManager &manager) {
    const ResultRows result = manager.query(
        "SELECT count(*), sum(id), sum(amount), sum(length(name) + length(CAST(created AS VARCHAR))) FROM bench");
    const QVariantList row = result.first().values();
    return {row[0].toLongLong(), row[1].toLongLong(), row[2].toDouble(), row[3].toLongLong()};
}

void makeSource(OdbcConnection &source, qint64 rows) {
    source.execute("CREATE TABLE bench (id INTEGER, name TEXT, amount REAL, created DATE)");
    // INSERT first: with StepAPI the driver takes a statement that starts with WITH for a query, and a
    // query only runs as far as its rows are fetched.
    source.execute(QStringLiteral("INSERT INTO bench WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                  "WHERE n < %1) SELECT n, 'customer ' || n, n * 1.25, date('2020-01-01', '+' "
                                  "|| (n % 1000) || ' days') FROM c")
                       .arg(rows));
}

struct Task {
    const char *label;
    std::function<Seen()> run; // the timed part
    bool import = false;       // its rows are checked in the table it wrote
    std::vector<double> ms;
    std::vector<double> ratios; // to the floor timed beside it
};

double timed(DuckDbManager &manager, const Task &task, Seen &seen) {
    if (task.import) { // each import starts from the same project
        manager.execute("DROP TABLE IF EXISTS bench");
        manager.execute("CHECKPOINT");
    }
    QElapsedTimer timer;
    timer.start();
    seen = task.run();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (task.import)
        seen = importedSums(manager);
    return ms;
}

// False when a side saw other rows than the floor or the import fetches otherwise than the floor.
bool benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds) {
    const QString file = folder + QStringLiteral("/source_%1.db").arg(rows);
    auto source = OdbcEnvironment::instance().connect("Driver={SQLite3};Database=" + file + ";StepAPI=1;");
    makeSource(*source, rows);
    if (!checkImportShape(*source, rows))
        return false;
    OdbcImportConfig config;
    config.connectionMode = "manual";
    config.driverName = "SQLite3";
    config.sourceSql = kSql;
    OdbcLoadOptions direct;
    // Without a DATE column the rows land in their columns directly; with one they are converted.
    direct.columnTypes = {{"id", "INTEGER"}, {"amount", "DOUBLE"}};
    direct.writeCommandLog = false;
    OdbcLoadOptions staged = direct;
    staged.columnTypes.insert("created", "DATE");
    auto importing = [&](const OdbcLoadOptions &options) {
        return [&, options] {
            importOdbcQueryToDuckDb(manager, *source, kSql, "bench", config, options);
            return Seen{};
        };
    };
    std::vector<Task> tasks{{"floor (bare fetch)", [&] { return bareFetch(*source); }},
                            {"block fetch alone",
                             [&] {
                                 NullSink sink;
                                 source->stream(kSql, sink);
                                 return Seen{sink.rows};
                             }},
                            {"direct (engine types)", importing(direct), true},
                            {"staged (text to DATE)", importing(staged), true}};
    // The untimed round: every side reads the same rows.
    Seen expected;
    timed(manager, tasks[0], expected);
    bool same = true;
    for (const Task &task : tasks) {
        Seen seen;
        timed(manager, task, seen);
        if (task.import ? seen == expected : seen.rows == expected.rows)
            continue;
        std::fprintf(stderr, "%s saw other rows than the floor (%lld rows)\n", task.label,
                     static_cast<long long>(seen.rows));
        same = false;
    }
    // Each side is timed in a pair with a floor of its own, the pair's order alternating, so no side
    // always follows the same one (an import leaves the engine's threads and freed memory behind it).
    for (int round = 0; round < rounds; ++round) {
        for (size_t t = 1; t < tasks.size(); ++t) {
            const bool floorFirst = (size_t(round) + t) % 2 == 0;
            Seen seen;
            const double first = timed(manager, tasks[floorFirst ? 0 : t], seen);
            const double second = timed(manager, tasks[floorFirst ? t : 0], seen);
            const double floorMs = floorFirst ? first : second, ms = floorFirst ? second : first;
            tasks[0].ms.push_back(floorMs);
            tasks[t].ms.push_back(ms);
            tasks[t].ratios.push_back(ms / std::max(floorMs, 0.001));
        }
    }
    std::printf("%lld rows (load average now %s)\n", static_cast<long long>(rows), qPrintable(bench::loadAverage()));
    for (const Task &task : tasks) {
        const bench::Spread t = bench::spreadOf(task.ms), r = bench::spreadOf(task.ratios);
        std::printf("  %-22s %9.1f ms [%.1f..%.1f]", task.label, t.median, t.min, t.max);
        if (&task != &tasks.front())
            std::printf("  ratio %.2f [%.2f..%.2f]%s", r.median, r.min, r.max, task.import ? "  (goal <= 1.5)" : "");
        std::printf("\n");
    }
    std::fflush(stdout);
    source->disconnect();
    return same;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString(argv[1]).toLongLong() : 1000000;
    const int rounds = std::max(1, argc > 2 ? QString(argv[2]).toInt() : 7);
    const qint64 small = argc > 3 ? QString(argv[3]).toLongLong() : 20000;
    const char *driver = driverFile();
    if (!driver) {
        std::printf("SQLite ODBC driver (package libsqliteodbc) not installed; nothing to measure.\n");
        return 0;
    }
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    QFile ini(dir.filePath("odbcinst.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QByteArray("[SQLite3]\nDriver=") + driver + "\n");
    ini.close();
    qputenv("ODBCSYSINI", dir.path().toUtf8());
    qputenv("ODBCINI", dir.filePath("odbc.ini").toUtf8());
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("ODBC import vs the floor (a bare block fetch bound as the import binds), SQLite ODBC driver; "
                "ratios are each pair's own, a side to the floor timed beside it\n");
    bool same = true;
    for (const qint64 rows : {std::min(small, large), large})
        same = benchSize(dir.path(), manager, rows, rounds) && same;
    manager.closeProject();
    return same ? 0 : 1;
}
