#include "bench_report.h"

#include "bench_build_info.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <duckdb.h>

namespace kto::bench {

namespace {

QString cpuModel() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown CPU");
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown CPU");
}

} // namespace

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

BenchReport::BenchReport(int argc, char **argv, int rounds) {
    QString command;
    for (int i = 0; i < argc; ++i)
        command += (i ? QStringLiteral(" ") : QString()) + QString::fromLocal8Bit(argv[i]);
    const QString sanitize = QStringLiteral(KTO_BENCH_SANITIZE);
    std::printf("# %s\n", qPrintable(command));
    std::printf("# build: %s, %s, flags \"%s\", %s; engine %s\n", KTO_BENCH_COMPILER, KTO_BENCH_BUILD_TYPE,
                QByteArray(KTO_BENCH_CXX_FLAGS).trimmed().constData(),
                sanitize.isEmpty() ? "no sanitizer" : qPrintable(QStringLiteral("sanitizer ") + sanitize),
                duckdb_library_version());
    std::printf("# machine: %d cores, %s; load average before %s\n", QThread::idealThreadCount(),
                qPrintable(cpuModel()), qPrintable(loadAverage()));
    std::printf("# %d round(s); figures are the median [min..max] of the rounds\n", rounds);
    std::fflush(stdout);
}

BenchReport::~BenchReport() {
    std::printf("# load average after %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
}

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    const double median = values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace kto::bench
