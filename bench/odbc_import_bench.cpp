// Times the ODBC table import (block fetch through the driver, appender staging, typed conversion and
// swap in one transaction) side by side with the same rows read by a bare SQLFetch loop over bound
// columns with no inserts, through the SQLite ODBC driver registered in a temporary driver-manager
// configuration. Each pair runs in the same round, in alternating order, at a small and a large size.
//
// Usage: kto_odbc_import_bench [large rows = 1000000] [rounds = 3] [small rows = 20000]

#include "bench_report.h"
#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_table_loader.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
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

// The reference: every row fetched into bound buffers, one SQLFetch a row, nothing stored.
qint64 bareFetch(OdbcConnection &connection, const char *sql) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt);
    SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS);
    SQLBIGINT id = 0;
    double amount = 0;
    char name[1025], created[64];
    SQLLEN i1, i2, i3, i4;
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, &id, 0, &i1);
    SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof(name), &i2);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, &amount, 0, &i3);
    SQLBindCol(stmt, 4, SQL_C_CHAR, created, sizeof(created), &i4);
    qint64 rows = 0;
    volatile double sink = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        sink = sink + double(id) + amount + double(i2);
        ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

// Our own block fetch with nothing done to the rows: what the import costs before the project sees a row.
struct NullSink : OdbcRowSink {
    qint64 rows = 0;
    void columns(const QStringList &, const QList<OdbcValueKind> &, const QList<int> &) override {}
    void block(const OdbcRowBlock &b) override { rows += b.rowCount(); }
    void restart() override { rows = 0; }
};

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void runSize(OdbcConnection &source, DuckDbManager &manager, qint64 rows, int rounds, bool typedDates) {
    static qint64 made = 0;
    if (made != rows) { // both shapes read the same rows
        made = rows;
        source.execute("DROP TABLE IF EXISTS bench");
        source.execute("CREATE TABLE bench (id INTEGER, name TEXT, amount REAL, created DATE)");
        source.execute(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) "
                                      "INSERT INTO bench SELECT n, 'customer ' || n, n * 1.25, date('2020-01-01', '+' "
                                      "|| (n % 1000) || ' days') FROM c")
                           .arg(rows));
    }
    const char *sql = "SELECT id, name, amount, created FROM bench";
    OdbcImportConfig config;
    config.connectionMode = "manual";
    config.driverName = "SQLite3";
    config.sourceSql = sql;
    OdbcLoadOptions options;
    // With a DATE column the rows are staged and converted; without, they land in their columns directly.
    options.columnTypes = {{"id", "INTEGER"}, {"amount", "DOUBLE"}};
    if (typedDates)
        options.columnTypes.insert("created", "DATE");
    options.writeCommandLog = false;
    std::vector<double> imports, references, ratios, fetches;
    for (int round = 0; round < rounds; ++round) {
        double importMs = 0, referenceMs = 0;
        for (int step = 0; step < 2; ++step) {
            const bool importFirst = round % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            if ((step == 0) == importFirst) {
                const qint64 got = importOdbcQueryToDuckDb(manager, source, sql, "bench", config, options).rowCount();
                importMs = double(timer.nsecsElapsed()) / 1e6;
                if (got != rows)
                    std::fprintf(stderr, "import wrote %lld rows, expected %lld\n", (long long)got, (long long)rows);
            } else {
                const qint64 got = bareFetch(source, sql);
                referenceMs = double(timer.nsecsElapsed()) / 1e6;
                if (got != rows)
                    std::fprintf(stderr, "reference read %lld rows, expected %lld\n", (long long)got, (long long)rows);
            }
        }
        QElapsedTimer fetchTimer;
        fetchTimer.start();
        NullSink nothing;
        source.stream(sql, nothing);
        fetches.push_back(double(fetchTimer.nsecsElapsed()) / 1e6);
        imports.push_back(importMs);
        references.push_back(referenceMs);
        ratios.push_back(importMs / std::max(referenceMs, 0.001));
    }
    const Spread i = spread(imports), r = spread(references), q = spread(ratios), f = spread(fetches);
    std::printf("%-22s %9lld rows  import %9.1f ms [%0.1f..%0.1f]  bare SQLFetch %9.1f ms [%0.1f..%0.1f]  ratio %.2f "
                "[%.2f..%.2f]"
                "  (goal <= 1.5)  block fetch alone %.1f ms\n",
                typedDates ? "staged (text to DATE)" : "direct (engine types)", (long long)rows, i.median, i.low,
                i.high, r.median, r.low, r.high, q.median, q.low, q.high, f.median);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString(argv[1]).toLongLong() : 1000000;
    const int rounds = std::max(1, argc > 2 ? QString(argv[2]).toInt() : 3);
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
    auto source = OdbcEnvironment::instance().connect("Driver={SQLite3};Database=" + dir.filePath("source.db") + ";");
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("ODBC import vs bare SQLFetch loop, SQLite ODBC driver, median [min..max] of %d rounds\n", rounds);
    for (const qint64 rows : {small, large})
        for (const bool typedDates : {false, true})
            runSize(*source, manager, rows, rounds, typedDates);
    manager.closeProject();
    return 0;
}
