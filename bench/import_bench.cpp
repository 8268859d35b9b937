// Times delimited-text and Parquet imports side by side: through the importers (the statement a flow or a
// wizard runs, the engine's column names, the command log and table metadata) and as DuckDB's own
// read_csv / read_parquet into a table on the same project. Each pair runs in the same round, in
// alternating order, at a small and at a large size.
//
// The engine-detected, all-text and file-types pairs load the same data with the same read (the all-text
// casts of ours fold away in the engine's plan), so their ratio is the import's own overhead: the engine's
// column names, the command log and the table metadata. The typed pairs give the engine its own typed read
// in the types a user's Numeric, Date and Datetime columns stand for, DECIMAL(18, d), DATE and TIMESTAMP
// (read_csv with types=..., a CAST of each Parquet column), against the import with every rule it keeps:
// thousands separators dropped, a decimal comma or other text that is no number or date left empty and
// counted, amounts past 18 digits kept exactly (the import stores DECIMAL(18, d) too, and reads a column as
// DECIMAL(38, d) only when the file may hold an amount there that needs the room; this file holds none). Their
// ratio is what those rules cost, so a slow cast shows there. The "same casts" pairs give the engine the import's own
// load statement, run bare: their ratio is the typed import's overhead alone.
//
// The pair "csv, engine detects types, a file new to it" reads on both sides a copy of the file made before each
// side of each round: the import then checks the whole file and sniffs its start every round, as it does for a file
// a user imports, where the pairs on one file pay that in their first round only.
//
// Last, the file-types pair runs again at the small size on a project whose command log already holds
// 50,000 entries, as a project used for months does: every import writes to that log, so its cost must
// not grow with it.
//
// The pair "csv, typed, one amount 24 digits" is the import on both sides: of a copy of the file whose amount
// ten rows before its end has 24 digits, against the file itself. Its ratio is what that one amount costs.
// Its "same casts" pair runs the two imports' load statements bare: its ratio is the engine's own cost of
// storing that column as DECIMAL(38, 2), a floor under the import's.
//
// Usage: kto_import_bench [large rows = 5000000] [rounds = 5] [small rows = 100000] [only = all]
// where `only` keeps the comparisons whose name contains that text ("csv", "parquet", "text").

#include "bench_report.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/parquet/parquet_importer.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

using namespace kto;

namespace {

// Milliseconds, to the microsecond: a small import takes a few dozen, where whole ones would be coarse.
double timed(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Pair {
    const char *name;
    std::function<void()> ours;
    std::function<void()> engine;
    std::function<void()> before = {}; // run before each side of each round, untimed
};

// Which pairs a pass runs (those whose name holds the text) and what their lines add to the name.
struct Pass {
    QString only;
    QString note;
};

void runPairs(const std::vector<Pair> &pairs, qint64 rows, int rounds, DuckDbManager &manager, const Pass &pass) {
    for (const Pair &pair : pairs) {
        if (!QString::fromLatin1(pair.name).contains(pass.only))
            continue;
        std::vector<double> ours, engine, ratios;
        for (int round = 0; round < rounds; ++round) {
            // Each starts from a checkpointed file without the tables, so neither pays for the other's
            // write-ahead log; they alternate which goes first, so neither always meets a warm cache.
            const auto fresh = [&manager] {
                manager.execute("DROP TABLE IF EXISTS ours; DROP TABLE IF EXISTS engine");
                manager.execute("CHECKPOINT");
            };
            for (int turn = 0; turn < 2; ++turn) {
                fresh();
                if (pair.before)
                    pair.before();
                if ((round + turn) % 2 == 0)
                    ours.push_back(timed(pair.ours));
                else
                    engine.push_back(timed(pair.engine));
            }
            ratios.push_back(ours.back() / std::max(engine.back(), 0.001));
        }
        const bench::Spread o = bench::spreadOf(ours), e = bench::spreadOf(engine), r = bench::spreadOf(ratios);
        const QByteArray name = (QString::fromLatin1(pair.name) + pass.note).toUtf8();
        std::printf("%-44s rows %9lld  ours %7.1f ms [%.1f..%.1f]  engine %7.1f ms [%.1f..%.1f]  ratio %.3f  "
                    "round ratios %.3f [%.3f..%.3f]\n",
                    name.constData(), static_cast<long long>(rows), o.median, o.min, o.max, e.median, e.min, e.max,
                    o.median / std::max(e.median, 0.001), r.median, r.min, r.max);
        std::fflush(stdout);
    }
}

void benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds, const Pass &pass) {
    const QString csv = folder + QStringLiteral("/sales_%1.csv").arg(rows);
    const QString parquet = folder + QStringLiteral("/sales_%1.parquet").arg(rows);
    manager.execute(
        QStringLiteral("COPY (SELECT i AS id, 'Customer ' || (i % 997) AS customer, "
                       "((i * 7919) % 100000) / 100.0 AS amount, DATE '2020-01-01' + (i % 1500)::INT AS day, "
                       "'R' || (i % 17) AS region FROM range(%1) t(i)) TO %2 (FORMAT csv, HEADER)")
            .arg(rows)
            .arg(duckDbSqlStringLiteral(csv)));
    manager.execute(QStringLiteral("COPY (SELECT * FROM read_csv(%1)) TO %2 (FORMAT parquet)")
                        .arg(duckDbSqlStringLiteral(csv), duckDbSqlStringLiteral(parquet)));
    // The same rows with one amount of 24 digits near the end, where a second read would find it last.
    const QString wideCsv = folder + QStringLiteral("/sales_%1_wide.csv").arg(rows);
    manager.execute(QStringLiteral("COPY (SELECT id, customer, CASE WHEN id = %1 THEN '123456789012345678901234.56' "
                                   "ELSE amount END AS amount, day, region FROM read_csv(%2, all_varchar=true) "
                                   "ORDER BY id::BIGINT) TO %3 (FORMAT csv, HEADER)")
                        .arg(std::max<qint64>(rows - 10, 0))
                        .arg(duckDbSqlStringLiteral(csv), duckDbSqlStringLiteral(wideCsv)));
    const QString csvInput = encodeCsvImportTaskInputData(csv, QStringLiteral(","), 0);
    const QStringList names = {"id", "customer", "amount", "day", "region"};
    ImportColumnModel text(names);
    ImportColumnModel typed(names);
    typed.setType(0, "numeric");
    typed.setDecimals(0, 0);
    typed.setType(2, "numeric");
    typed.setType(3, "date");
    typed.setDateFormat(3, "iso_ymd");
    ImportColumnModel kept(names);
    for (int i = 0; i < names.size(); ++i)
        kept.setType(i, "keep");
    const QString csvLiteral = duckDbSqlStringLiteral(csv);
    const QString parquetLiteral = duckDbSqlStringLiteral(parquet);
    auto import = [&](Importer &importer, const QString &configuration, const ImportColumnModel &columns) {
        return [&importer, &manager, configuration, columns] {
            importer.import(
                manager,
                {.kind = importer.kind(), .tableName = "ours", .configuration = configuration, .columns = columns});
        };
    };
    auto engine = [&manager](const QString &sql) { return [&manager, sql] { manager.execute(sql); }; };
    CsvImporter csvImporter;
    ParquetImporter parquetImporter;
    const auto intoEngine = [](ImportRequest request) {
        request.tableName = QStringLiteral("engine");
        return request;
    };
    const ImportRequest csvTyped{.kind = csvImporter.kind(), .configuration = csvInput, .columns = typed};
    const ImportRequest wideTyped{.kind = csvImporter.kind(),
                                  .tableName = QStringLiteral("ours"),
                                  .configuration = encodeCsvImportTaskInputData(wideCsv, QStringLiteral(","), 0),
                                  .columns = typed};
    const ImportRequest parquetTyped{
        .kind = parquetImporter.kind(), .configuration = encodeParquetImportTaskInputData(parquet), .columns = typed};
    // A copy of the file made before each side of each round, which the import has never read: as a user's import
    // meets its file, it checks the whole of it and sniffs its start then, where the pairs on the file itself pay for
    // that in their first round only.
    auto newCopy = std::make_shared<QString>();
    const auto copyFile = [csv, newCopy] {
        if (!newCopy->isEmpty())
            QFile::remove(*newCopy);
        static int copies = 0;
        *newCopy = csv + QStringLiteral(".new%1.csv").arg(++copies);
        QFile::copy(csv, *newCopy);
    };
    const std::vector<Pair> pairs = {
        {"csv, engine detects types", import(csvImporter, csvInput, {}),
         engine("CREATE TABLE engine AS SELECT * FROM read_csv(" + csvLiteral + ", delim=',', header=true)")},
        {"csv, engine detects types, a file new to it",
         [&csvImporter, &manager, newCopy] {
             csvImporter.import(manager, {.kind = csvImporter.kind(),
                                          .tableName = "ours",
                                          .configuration = encodeCsvImportTaskInputData(*newCopy, ",", 0)});
         },
         [&manager, newCopy] {
             manager.execute("CREATE TABLE engine AS SELECT * FROM read_csv(" + duckDbSqlStringLiteral(*newCopy) +
                             ", delim=',', header=true)");
         },
         copyFile},
        {"csv, every column text", import(csvImporter, csvInput, text),
         engine("CREATE TABLE engine AS SELECT * FROM read_csv(" + csvLiteral +
                ", delim=',', header=true, all_varchar=true)")},
        {"csv, typed by the user", import(csvImporter, csvInput, typed),
         engine("CREATE TABLE engine AS SELECT * FROM read_csv(" + csvLiteral +
                ", delim=',', header=true, types={'id': 'DECIMAL(18,0)', 'amount': 'DECIMAL(18,2)', 'day': 'DATE'})")},
        {"parquet, file types kept", import(parquetImporter, encodeParquetImportTaskInputData(parquet), kept),
         engine("CREATE TABLE engine AS SELECT * FROM read_parquet(" + parquetLiteral + ")")},
        {"parquet, typed by the user", import(parquetImporter, encodeParquetImportTaskInputData(parquet), typed),
         engine("CREATE TABLE engine AS SELECT CAST(id AS DECIMAL(18,0)) AS id, customer, "
                "CAST(amount AS DECIMAL(18,2)) AS amount, CAST(day AS DATE) AS day, region FROM read_parquet(" +
                parquetLiteral + ")")},
        {"csv, typed, same casts", import(csvImporter, csvInput, typed),
         engine(CsvImporter::loadStatement(manager, intoEngine(csvTyped)))},
        {"parquet, typed, same casts", import(parquetImporter, parquetTyped.configuration, typed),
         engine(ParquetImporter::loadStatement(intoEngine(parquetTyped)))},
        // Both sides are the import: of the file with one amount past 18 digits, and of the file without it.
        {"csv, typed, one amount 24 digits", import(csvImporter, wideTyped.configuration, typed),
         [&csvImporter, &manager, csvTyped, intoEngine] { csvImporter.import(manager, intoEngine(csvTyped)); }},
        {"csv, typed, same casts, one amount 24 digits", engine(CsvImporter::loadStatement(manager, wideTyped)),
         engine(CsvImporter::loadStatement(manager, intoEngine(csvTyped)))},
    };
    runPairs(pairs, rows, rounds, manager, pass);
}

// Entries as the log holds them after a project's use: a few sources and flows, nearly all successes.
void fillCommandLog(DuckDbManager &manager, qint64 entries) {
    manager.execute(QStringLiteral("INSERT INTO kto_meta.command_log (log_id, command_text, source, status, flow_id, "
                                   "rows_affected, duration_ms) SELECT -1 - i, 'SELECT ' || i, 'source ' || (i % 7), "
                                   "CASE WHEN i % 50 = 0 THEN 'error' ELSE 'success' END, 'flow ' || (i % 100), i, 1 "
                                   "FROM range(%1) t(i)")
                        .arg(entries));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString(argv[1]).toLongLong() : 5000000;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 5;
    const qint64 small = argc > 3 ? QString(argv[3]).toLongLong() : 100000;
    const QString only = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if (large <= 0 || rounds <= 0 || small <= 0) {
        std::cerr << "usage: kto_import_bench [large rows] [rounds] [small rows]\n";
        return 2;
    }
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath("bench.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("median of %d rounds [best..worst]; ratio = ours / engine (medians); round ratios = median "
                "[min..max] of each round's ours / engine\n",
                rounds);
    for (const qint64 rows : {std::min(small, large), large})
        benchSize(dir.path(), manager, rows, rounds, {only, {}});
    const QString longLogPair = QStringLiteral("parquet, file types kept");
    if (longLogPair.contains(only)) {
        constexpr qint64 kLongLog = 50000;
        fillCommandLog(manager, kLongLog);
        benchSize(dir.path(), manager, std::min(small, large), rounds, {longLogPair, QStringLiteral(", long log")});
    }
    manager.closeProject();
    return 0;
}
