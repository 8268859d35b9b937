// Times the copy of a table from another Korvel project side by side with the engine's own
// ATTACH ... (READ_ONLY) + CREATE TABLE AS SELECT of it: ours attaches the source the same way and adds
// the row count, the command-log row and the table metadata. Each round runs both into fresh target
// projects, in alternating order, at a small and at a large size.
//
// Usage: kto_project_import_bench [large rows = 5000000] [rounds = 5] [small rows = 100000]

#include "bench_report.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project_transfer/import_from_kto_helper.h"
#include "text/sql_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kto;

namespace {

// The open steps would drown the figures.
class QuietOpenLog : public ProjectOpenLog {
public:
    void log(const QString &) override {}
} quiet;

qint64 median(std::vector<qint64> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A source project holding `rows` rows of four typed columns, closed again.
QString writeSource(const QTemporaryDir &dir, qint64 rows) {
    QString path = dir.filePath(QStringLiteral("source_%1.kto").arg(rows));
    DuckDbManager manager;
    manager.setOpenLog(&quiet);
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.execute(QStringLiteral("CREATE TABLE big AS SELECT range AS id, 'row ' || range AS label, "
                                   "range * 0.25 AS amount, DATE '2024-01-01' + CAST(range % 365 AS INTEGER) AS day "
                                   "FROM range(%1)")
                        .arg(rows));
    manager.closeProject();
    return path;
}

// A fresh target project for one run, with the schema a Korvel project has.
QString freshTarget(const QTemporaryDir &dir, const char *kind, int round) {
    QString path = dir.filePath(QStringLiteral("target_%1_%2.kto").arg(QLatin1String(kind)).arg(round));
    DuckDbManager manager;
    manager.setOpenLog(&quiet);
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.closeProject();
    return path;
}

qint64 ours(const QString &source, const QString &target) {
    DuckDbManager manager;
    manager.setOpenLog(&quiet);
    manager.openProject(target);
    QElapsedTimer timer;
    timer.start();
    ProjectImportRequest request;
    request.sourcePath = source;
    request.targetPath = target;
    request.tables = {QStringLiteral("big")};
    const ProjectImportResult result = ImportFromKtoHelper::importFromKtoToKto(manager, request);
    const qint64 elapsed = timer.elapsed();
    if (result.tables != 1)
        std::fprintf(stderr, "the import copied %d tables\n", result.tables);
    manager.closeProject();
    return elapsed;
}

qint64 engine(const QString &source, const QString &target) {
    DuckDbManager manager;
    manager.setOpenLog(&quiet);
    manager.openProject(target);
    QElapsedTimer timer;
    timer.start();
    manager.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(source) + QStringLiteral(" AS src (READ_ONLY)"));
    manager.execute(QStringLiteral("CREATE TABLE big AS SELECT * FROM src.main.big"));
    manager.execute(QStringLiteral("DETACH src"));
    const qint64 elapsed = timer.elapsed();
    manager.closeProject();
    return elapsed;
}

void compare(const QTemporaryDir &dir, qint64 rows, int rounds) {
    const QString source = writeSource(dir, rows);
    std::vector<qint64> mine, theirs;
    for (int round = 0; round < rounds; ++round) {
        const QString a = freshTarget(dir, "ours", round), b = freshTarget(dir, "engine", round);
        if (round % 2 == 0) {
            mine.push_back(ours(source, a));
            theirs.push_back(engine(source, b));
        } else {
            theirs.push_back(engine(source, b));
            mine.push_back(ours(source, a));
        }
        QFile::remove(a);
        QFile::remove(b);
    }
    const qint64 m = median(mine), e = median(theirs);
    std::printf("%9lld rows  import %6lld ms  engine %6lld ms  ratio %.2f  (medians of %d rounds)\n",
                static_cast<long long>(rows), static_cast<long long>(m), static_cast<long long>(e),
                e > 0 ? double(m) / double(e) : 0.0, rounds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 5000000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    const qint64 small = argc > 3 ? QString::fromLocal8Bit(argv[3]).toLongLong() : 100000;
    const bench::BenchReport report(argc, argv, rounds);
    QTemporaryDir dir;
    compare(dir, small, rounds);
    compare(dir, large, rounds);
    return 0;
}
