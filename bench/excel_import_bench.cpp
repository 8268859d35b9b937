// Times the workbook import (our streaming reader, the appender that types the rows into the table) side by
// side with inflating the same sheet's XML alone through one reused buffer, the floor any reader of the
// package pays. Each pair runs in the same round, in alternating order, at a small and at a large size; the
// ratio should stay within 3.
//
// Usage: kto_excel_import_bench [large rows = 200000] [rounds = 3] [small rows = 20000]

#include "bench_report.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kto;

namespace {

// Ten columns of the kinds a ledger holds: text, whole and decimal numbers, dates, a flag.
QString writeWorkbook(const QString &folder, qint64 rows) {
    XlsxSheetData data;
    data.header = {"id", "customer", "amount", "day", "qty", "region", "price", "paid", "code", "note"};
    data.rows.reserve(rows);
    const QDate start(2020, 1, 1);
    for (qint64 i = 0; i < rows; ++i)
        data.rows.append({i, QStringLiteral("Customer %1").arg(i % 997), double((i * 7919) % 10000000) / 100.0,
                          start.addDays(i % 1500), int(i % 50), QStringLiteral("Region %1").arg(i % 13),
                          double(i % 1000) / 8.0, i % 3 == 0, QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0')),
                          i % 10 == 0 ? QVariant(QStringLiteral("check")) : QVariant()});
    QString file = folder + QStringLiteral("/ledger_%1.xlsx").arg(rows);
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(writeXlsxSheet(std::nullopt, QStringLiteral("Ledger"), data).bytes);
    return file;
}

void benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds) {
    const QString file = writeWorkbook(folder, rows);
    ExcelImportConfig config;
    config.filePath = file;
    config.sheetName = QStringLiteral("Ledger");
    config.tableName = QStringLiteral("ledger");
    config.useFirstRowAsHeader = true;
    config.columns = ImportColumnLists::withDefaults(
        {"id", "customer", "amount", "day", "qty", "region", "price", "paid", "code", "note"},
        {"numeric", "string", "numeric", "date", "numeric", "string", "numeric", "string", "string", "string"});
    qint64 xmlBytes = 0;
    std::vector<double> importMs, inflateMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            manager.execute(QStringLiteral("DROP TABLE IF EXISTS ledger"));
            manager.execute(QStringLiteral("CHECKPOINT"));
            QElapsedTimer timer;
            timer.start();
            if ((round + turn) % 2 == 0) {
                importExcelConfigToDuckDb(manager, config);
                importMs.push_back(double(timer.elapsed()));
            } else {
                const auto book = XlsxWorkbookStream::openFile(file);
                xmlBytes = book->inflatePart(QStringLiteral("xl/worksheets/sheet1.xml")).value_or(0);
                inflateMs.push_back(double(std::max<qint64>(timer.elapsed(), 1)));
            }
        }
        ratios.push_back(importMs.back() / inflateMs.back());
    }
    const bench::Spread i = bench::spreadOf(importMs), z = bench::spreadOf(inflateMs), r = bench::spreadOf(ratios);
    std::printf("rows %8lld  file %6.1f MB  sheet XML %6.1f MB  import %6.0f ms [%.0f..%.0f]  inflate %5.0f ms "
                "[%.0f..%.0f]  ratio %.2f [%.2f..%.2f]\n",
                static_cast<long long>(rows), double(QFileInfo(file).size()) / 1048576.0, double(xmlBytes) / 1048576.0,
                i.median, i.min, i.max, z.median, z.min, z.max, r.median, r.min, r.max);
    std::fflush(stdout);
    QFile::remove(file);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 200000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    const qint64 small = argc > 3 ? QString::fromLocal8Bit(argv[3]).toLongLong() : 20000;
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath(QStringLiteral("bench.kto")));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("workbook import vs inflating the sheet XML alone; ratio = import / inflate within each round\n");
    benchSize(dir.path(), manager, small, rounds);
    benchSize(dir.path(), manager, large, rounds);
    return 0;
}
