// Times the workbook import side by side with two anchors, the engine here having no workbook reader of its own: the
// inflating of the same sheet's XML alone through one reused buffer, the floor any reader of the package pays, and the
// engine's typed read_csv of the same rows written as a CSV file, the time the engine takes to type those values from
// text (it neither unpacks nor parses XML, so that ratio is not a like-for-like one). The imports are the configured
// one (the wizard's column types as a user sets them: Numeric as DECIMAL(18, d), a Date, a Date Time; the appender
// typing the rows into the table) and the script form IMPORT EXCEL ... SHEET, which names and infers the columns
// itself. The four run in the same round, in an order that turns each round, at a small and at a large size. The
// goals: the configured import within 3 times the inflate at the large size and 4 times at the small one, the script
// form within 1.3 times the configured import at both, and the import's peak memory below the size of the inflated
// sheet at the large size. Two more imports, the configured one of the same sheet with one amount of 24 digits (a text
// cell) ten rows from its end and in its eleventh row, show what an amount past 18 digits costs: the goal is within 1.1
// times the sheet without it. Beside them, a bare CREATE TABLE ... AS of the imported rows with the amount column as
// DECIMAL(38, 2) against the same with it as DECIMAL(18, 2) gives the engine's own cost of storing that column wide, a
// floor under the imports'.
//
// Peak memory is the process's high-water mark of resident memory (VmHWM), reset through /proc/self/clear_refs before
// each import, less the resident memory (VmRSS) just before it.
//
// Usage: kto_excel_import_bench [large rows = 200000] [rounds = 5] [small rows = 20000]

#include "bench_report.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/sql_text.h"
#include "xlsx/xlsx_workbook_stream.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace kto;

namespace {

const QStringList kColumns = {"id",    "customer", "amount", "day",  "qty",  "region",
                              "price", "paid",     "code",   "note", "stamp"};

// Eleven columns of the kinds a ledger holds: text, whole and decimal numbers, dates, a time, a flag.
XlsxSheetData ledgerRows(qint64 rows) {
    XlsxSheetData data;
    data.header = kColumns;
    data.rows.reserve(rows);
    const QDate start(2020, 1, 1);
    for (qint64 i = 0; i < rows; ++i)
        data.rows.append(
            {i, QStringLiteral("Customer %1").arg(i % 997), double((i * 7919) % 10000000) / 100.0,
             start.addDays(i % 1500), int(i % 50), QStringLiteral("Region %1").arg(i % 13), double(i % 1000) / 8.0,
             i % 3 == 0, QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0')),
             i % 10 == 0 ? QVariant(QStringLiteral("check")) : QVariant(),
             QDateTime(start.addDays(i % 1500), QTime(int(i % 24), int(i % 60), int((i * 7) % 60)), QTimeZone::utc())});
    return data;
}

QString writeWorkbook(const QString &folder, const XlsxSheetData &data) {
    QString file = folder + QStringLiteral("/ledger_%1.xlsx").arg(data.rows.size());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(writeXlsxSheet(std::nullopt, QStringLiteral("Ledger"), data).bytes);
    return file;
}

// The same rows as a CSV file, each value as the sheet shows it.
QString writeCsv(const QString &folder, const XlsxSheetData &data) {
    QString file = folder + QStringLiteral("/ledger_%1.csv").arg(data.rows.size());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    QByteArray buffer = kColumns.join(QLatin1Char(',')).toUtf8() + '\n';
    for (const QVariantList &row : data.rows) {
        QStringList cells;
        for (const QVariant &value : row) {
            if (value.metaType().id() == QMetaType::QDate)
                cells.append(value.toDate().toString(Qt::ISODate));
            else if (value.metaType().id() == QMetaType::QDateTime)
                cells.append(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            else if (value.metaType().id() == QMetaType::Double)
                cells.append(QString::number(value.toDouble(), 'f', 3));
            else
                cells.append(value.toString());
        }
        buffer += cells.join(QLatin1Char(',')).toUtf8() + '\n';
        if (buffer.size() > (1 << 20)) {
            out.write(buffer);
            buffer.clear();
        }
    }
    out.write(buffer);
    return file;
}

// The engine's typed read of the CSV, in the types the configured import gives the columns; its dialect is given, as
// its sniffing would add a fixed fifth of a second that is no typing.
QString engineCsvSql(const QString &file) {
    return QStringLiteral("CREATE TABLE ledger AS SELECT * FROM read_csv(%1, header = true, auto_detect = false, "
                          "delim = ',', columns = {'id': "
                          "'DECIMAL(18, 0)', 'customer': 'VARCHAR', 'amount': 'DECIMAL(18, 2)', 'day': 'DATE', 'qty': "
                          "'DECIMAL(18, 0)', 'region': 'VARCHAR', 'price': 'DECIMAL(18, 3)', 'paid': 'VARCHAR', "
                          "'code': 'VARCHAR', 'note': 'VARCHAR', 'stamp': 'TIMESTAMP'})")
        .arg(duckDbSqlStringLiteral(file));
}

// One figure of /proc/self/status, in bytes.
qint64 statusBytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Runs `work` and gives its peak memory above what was resident before it; freed memory the allocator keeps is
// handed back first, so the work cannot hide in it.
template <typename Work>
qint64 peakOf(Work &&work) {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = statusBytes("VmRSS:");
    work();
    return reset ? std::max<qint64>(statusBytes("VmHWM:") - before, 0) : -1;
}

QString spread(const std::vector<double> &values, const char *format) {
    const bench::Spread s = bench::spreadOf(values);
    return QString::asprintf(format, s.median, s.min, s.max);
}

// The same rows with one amount of 24 digits, as a text cell, in row `at`.
QString writeWideWorkbook(const QString &folder, XlsxSheetData data, qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, data.rows.size() - 1);
    data.rows[at][2] = QStringLiteral("1234567890123456789012.34");
    QString file = folder + QStringLiteral("/ledger_wide_%1_%2.xlsx").arg(data.rows.size()).arg(at);
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(writeXlsxSheet(std::nullopt, QStringLiteral("Ledger"), data).bytes);
    return file;
}

void benchSize(const QString &folder, DuckDbManager &manager, qint64 rows, int rounds) {
    const XlsxSheetData data = ledgerRows(rows);
    const QString file = writeWorkbook(folder, data);
    const QString wideFile = writeWideWorkbook(folder, data, data.rows.size() - 10);
    const QString earlyWideFile = writeWideWorkbook(folder, data, 10);
    const QString csv = writeCsv(folder, data);
    ExcelImportConfig config;
    config.filePath = file;
    config.sheetName = QStringLiteral("Ledger");
    config.tableName = QStringLiteral("ledger");
    config.useFirstRowAsHeader = true;
    // The types the script form infers for these columns, so both forms load the same table.
    config.columns =
        ImportColumnLists::withDefaults(kColumns,
                                        {"numeric", "string", "numeric", "date", "numeric", "string", "numeric",
                                         "string", "string", "string", "datetime"},
                                        std::nullopt, std::nullopt, QList<int>{0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0});
    qint64 xmlBytes = 0;
    ExcelImportConfig wideConfig = config;
    wideConfig.filePath = wideFile;
    ExcelImportConfig earlyWideConfig = config;
    earlyWideConfig.filePath = earlyWideFile;
    // The imported rows the floor's two statements copy, the amount column being DECIMAL(18, 2).
    ExcelImportConfig rowsConfig = config;
    rowsConfig.tableName = QStringLiteral("ledger_rows");
    importExcelConfigToDuckDb(manager, rowsConfig);
    const auto copyRows = [&](const char *amount) {
        manager.execute(QStringLiteral("CREATE TABLE ledger AS SELECT * REPLACE (CAST(amount AS %1) AS amount) FROM "
                                       "ledger_rows")
                            .arg(QLatin1String(amount)));
    };
    std::vector<double> inflateMs, engineMs, configuredMs, scriptMs, wideMs, earlyWideMs, narrowCopyMs, wideCopyMs,
        configuredRatio, engineRatio, scriptRatio, wideRatio, earlyWideRatio, floorRatio, configuredPeak, scriptPeak;
    constexpr int kTurns = 8;
    for (int round = 0; round < rounds; ++round) {
        double inflate = 0, engine = 0, configured = 0, script = 0, wide = 0, earlyWide = 0, narrowCopy = 0,
               wideCopy = 0;
        for (int turn = 0; turn < kTurns; ++turn) {
            manager.execute(QStringLiteral("DROP TABLE IF EXISTS ledger"));
            manager.execute(QStringLiteral("CHECKPOINT"));
            QElapsedTimer timer;
            switch ((round + turn) % kTurns) {
            case 0: {
                timer.start();
                const auto book = XlsxWorkbookStream::openFile(file);
                xmlBytes = book->inflatePart(QStringLiteral("xl/worksheets/sheet1.xml")).value_or(0);
                inflate = double(std::max<qint64>(timer.elapsed(), 1));
                break;
            }
            case 3:
                timer.start();
                manager.execute(engineCsvSql(csv));
                engine = double(std::max<qint64>(timer.elapsed(), 1));
                break;
            case 1:
                configuredPeak.push_back(double(peakOf([&] {
                    timer.start();
                    importExcelConfigToDuckDb(manager, config);
                    configured = double(timer.elapsed());
                })));
                break;
            case 4:
                timer.start();
                importExcelConfigToDuckDb(manager, wideConfig);
                wide = double(timer.elapsed());
                break;
            case 5:
                timer.start();
                importExcelConfigToDuckDb(manager, earlyWideConfig);
                earlyWide = double(timer.elapsed());
                break;
            case 6:
                timer.start();
                copyRows("DECIMAL(18, 2)");
                narrowCopy = double(std::max<qint64>(timer.elapsed(), 1));
                break;
            case 7:
                timer.start();
                copyRows("DECIMAL(38, 2)");
                wideCopy = double(timer.elapsed());
                break;
            default:
                scriptPeak.push_back(double(peakOf([&] {
                    timer.start();
                    importExcelSheetToDuckDb(manager, file, config.sheetName, config.tableName, 0, true);
                    script = double(timer.elapsed());
                })));
                break;
            }
        }
        inflateMs.push_back(inflate);
        engineMs.push_back(engine);
        engineRatio.push_back(configured / engine);
        configuredMs.push_back(configured);
        scriptMs.push_back(script);
        configuredRatio.push_back(configured / inflate);
        scriptRatio.push_back(script / std::max(configured, 1.0));
        wideMs.push_back(wide);
        wideRatio.push_back(wide / std::max(configured, 1.0));
        earlyWideMs.push_back(earlyWide);
        earlyWideRatio.push_back(earlyWide / std::max(configured, 1.0));
        narrowCopyMs.push_back(narrowCopy);
        wideCopyMs.push_back(wideCopy);
        floorRatio.push_back(wideCopy / narrowCopy);
    }
    const auto megabytes = [](std::vector<double> values) {
        for (double &value : values)
            value /= 1048576.0;
        return values;
    };
    std::printf("rows %lld  file %.1f MB  sheet XML %.1f MB\n", static_cast<long long>(rows),
                double(QFileInfo(file).size()) / 1048576.0, double(xmlBytes) / 1048576.0);
    std::printf("  inflate %s ms  engine's typed read_csv of the rows as CSV %s ms  configured %s ms  script form %s "
                "ms\n",
                qPrintable(spread(inflateMs, "%.0f [%.0f..%.0f]")), qPrintable(spread(engineMs, "%.0f [%.0f..%.0f]")),
                qPrintable(spread(configuredMs, "%.0f [%.0f..%.0f]")),
                qPrintable(spread(scriptMs, "%.0f [%.0f..%.0f]")));
    std::printf("  configured / inflate %s  configured / engine CSV %s  script form / configured %s\n",
                qPrintable(spread(configuredRatio, "%.2f [%.2f..%.2f]")),
                qPrintable(spread(engineRatio, "%.2f [%.2f..%.2f]")),
                qPrintable(spread(scriptRatio, "%.2f [%.2f..%.2f]")));
    std::printf("  one 24-digit amount ten rows from the end: configured %s ms, / configured without it %s\n",
                qPrintable(spread(wideMs, "%.0f [%.0f..%.0f]")), qPrintable(spread(wideRatio, "%.2f [%.2f..%.2f]")));
    std::printf("  one 24-digit amount in row 11: configured %s ms, / configured without it %s\n",
                qPrintable(spread(earlyWideMs, "%.0f [%.0f..%.0f]")),
                qPrintable(spread(earlyWideRatio, "%.2f [%.2f..%.2f]")));
    std::printf("  floor: CREATE TABLE AS of the rows, amount as DECIMAL(38, 2) %s ms, as DECIMAL(18, 2) %s ms, ratio "
                "%s\n",
                qPrintable(spread(wideCopyMs, "%.0f [%.0f..%.0f]")),
                qPrintable(spread(narrowCopyMs, "%.0f [%.0f..%.0f]")),
                qPrintable(spread(floorRatio, "%.2f [%.2f..%.2f]")));
    std::printf(
        "  peak memory above resident (VmHWM - VmRSS): configured %s MB  script form %s MB  (sheet XML %.1f MB)\n",
        qPrintable(spread(megabytes(configuredPeak), "%.1f [%.1f..%.1f]")),
        qPrintable(spread(megabytes(scriptPeak), "%.1f [%.1f..%.1f]")), double(xmlBytes) / 1048576.0);
    std::fflush(stdout);
    manager.execute(QStringLiteral("DROP TABLE ledger_rows"));
    QFile::remove(file);
    QFile::remove(wideFile);
    QFile::remove(earlyWideFile);
    QFile::remove(csv);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 200000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    const qint64 small = argc > 3 ? QString::fromLocal8Bit(argv[3]).toLongLong() : 20000;
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    DuckDbManager manager;
    manager.openProject(dir.filePath(QStringLiteral("bench.kto")));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    std::printf("workbook imports vs inflating the sheet XML alone and vs the engine's typed read_csv of the same rows "
                "as CSV (the engine here has no workbook reader); ratios are taken within each round\n");
    benchSize(dir.path(), manager, small, rounds);
    benchSize(dir.path(), manager, large, rounds);
    return 0;
}
