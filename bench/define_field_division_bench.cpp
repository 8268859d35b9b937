// Times a Define Field step whose formula divides an amount of 38 digits by a whole number: the exact quotient
// the step writes for decimals beside the engine's own double division of the same figures, each the whole step
// (its values, the table rewritten in place) as a flow runs it, side by side in every round.
//
// Usage: kto_define_field_division_bench [large rows = 5000000] [rounds = 5]
// The small size is a fiftieth of the large one.

#include "bench_report.h"
#include "engine/database.h"
#include "model/codecs/field_definition.h"
#include "model/task/generator_task.h"
#include "sqlgen/define_field_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace kto;

namespace {

using generator::RaruzazizTask;

double millis(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The step of a Define Field fed by an Extract Data that made table Work.
QString defineFieldStep(const QString &formula) {
    const FieldList fields{AclField("amount", "Numeric", 1, 38, 2), AclField("quantity", "Numeric", 2, 12)};
    const QList<RaruzazizTask> tasks{
        RaruzazizTask({.connections = {{QStringLiteral("d")}},
                       .id = QStringLiteral("x"),
                       .name = QStringLiteral("x"),
                       .outputTableName = QStringLiteral("Work"),
                       .type = TaskType::extractData,
                       .availableFields = fields}),
        RaruzazizTask(
            {.id = QStringLiteral("d"),
             .inputData =
                 FieldDefinition(QStringLiteral("share"), formula, false, false, std::nullopt, true).toString(),
             .name = QStringLiteral("d"),
             .type = TaskType::defineField}),
    };
    return generateDefineFieldSql({tasks.at(1), &tasks.at(0), tasks, QStringLiteral("medium"), QString(), false});
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 large = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 5000000;
    const int rounds = std::max(1, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5);
    const bench::BenchReport report(argc, argv, rounds);
    const QString exact = defineFieldStep(QStringLiteral("amount / quantity"));
    const QString inexact = defineFieldStep(QStringLiteral("CAST(amount AS DOUBLE) / quantity"));
    for (const qint64 rows : {std::max<qint64>(1, large / 50), large}) {
        QTemporaryDir dir;
        Database db(dir.filePath("division_bench.duckdb"));
        Connection conn(db);
        // Amounts of 18 to 26 digits with their cents.
        conn.execute(QStringLiteral("CREATE TABLE Work AS SELECT CAST(CAST(CAST(range AS HUGEINT) * "
                                    "7919000000000000037 + 123456789012345678 AS VARCHAR) || '.' || lpad(CAST(range "
                                    "% 100 AS VARCHAR), 2, '0') AS DECIMAL(38, 2)) AS amount, 1 + range % 997 AS "
                                    "quantity FROM range(%1)")
                         .arg(rows));
        std::vector<double> exactMs, doubleMs, ratios;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            conn.runStatements(exact);
            exactMs.push_back(millis(timer));
            timer.restart();
            conn.runStatements(inexact);
            doubleMs.push_back(millis(timer));
            ratios.push_back(exactMs.back() / doubleMs.back());
        }
        const bench::Spread e = bench::spreadOf(exactMs), d = bench::spreadOf(doubleMs), r = bench::spreadOf(ratios);
        std::printf("rows %9lld  exact DECIMAL(38,8) %9.1f ms [%.1f..%.1f]  double %9.1f ms [%.1f..%.1f]  "
                    "exact/double %.2fx [%.2f..%.2f]\n",
                    static_cast<long long>(rows), e.median, e.min, e.max, d.median, d.min, d.max, r.median, r.min,
                    r.max);
        std::fflush(stdout);
    }
    return 0;
}
