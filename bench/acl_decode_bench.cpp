// Decoding an ACL data file against `cat` reading the same file, side by side in one run.
//
//   kto_acl_decode_bench [records] [rounds]
//
// Writes a project with one table (text, PRINT, NUMERIC, YYYYMMDD date-time and a binary ACL field) and
// a data file of `records` records, then for each round times `cat file > /dev/null` and a whole-file
// decode of the same file (warm page cache for both). Prints the throughput ratio decode / cat, its
// median and spread over the rounds, at a small size and at the size asked for.

#include "bench_report.h"
#include "acl/acl_data_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRecordLength = 10 + 20 + 12 + 6 + 8 + 4;

QByteArray record(qint64 i) {
    QByteArray r;
    r.reserve(kRecordLength);
    r += QByteArray("V") + QByteArray::number(i % 100000).rightJustified(9, '0');
    r += QByteArray("Vendor ").append(QByteArray::number(i % 977)).leftJustified(20, ' ');
    r += QByteArray::number(double(i % 100000) * 1.25 - 5000, 'f', 2).rightJustified(12, ' ');
    r += QByteArray::number(i % 999).rightJustified(6, ' ');
    r += QByteArray("2024") + QByteArray::number(1 + i % 12).rightJustified(2, '0') +
         QByteArray::number(1 + i % 28).rightJustified(2, '0');
    // packed 7 digits and a sign: 0x12 0x34 0x56 0x7C
    const qint64 v = i % 10000000;
    char packed[4];
    packed[0] = char(((v / 1000000 % 10) << 4) | (v / 100000 % 10));
    packed[1] = char(((v / 10000 % 10) << 4) | (v / 1000 % 10));
    packed[2] = char(((v / 100 % 10) << 4) | (v / 10 % 10));
    packed[3] = char(((v % 10) << 4) | 0x0C);
    r.append(packed, 4);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool measure(const QString &folder, qint64 records, int rounds) {
    const QString project = folder + QStringLiteral("/Bench.ACL");
    const QString data = folder + QStringLiteral("/Bench.fil");
    {
        QFile p(project);
        if (!p.open(QIODevice::WriteOnly))
            return false;
        p.write("@ACL1800\n^LAYOUT   Bench   60 D.T,\n"
                "CODE     ASCII      1 10\n"
                "NAME     ASCII     11 20\n"
                "AMOUNT   PRINT     31 12 2\n"
                "QTY      NUMERIC   43  6\n"
                "WHEN     DATETIME  49  8\n"
                "BAL      ACL       57  4 2\n"
                "^FORMAT   Bench   Bench \"\" \"Bench.fil\" 0 ASCII\n");
        QFile f(data);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray chunk;
        for (qint64 i = 0; i < records; ++i) {
            chunk += record(i);
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    const double megabytes = double(records) * kRecordLength / 1e6;
    std::vector<double> ratios;
    std::vector<double> catMs;
    std::vector<double> decodeMs;
    for (int round = 0; round < rounds + 1; ++round) { // round 0 warms the page cache and is not counted
        QElapsedTimer timer;
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        timer.start();
        cat.start(QStringLiteral("cat"), {data});
        cat.waitForFinished(-1);
        const double catTime = double(timer.nsecsElapsed()) / 1e6;
        kto::AclParseOptions options;
        options.suppressPerRecordLogging = true;
        timer.restart();
        const std::optional<kto::AclDataFile> file =
            kto::AclDataParser::parseDataFile(data, project, QStringLiteral("Bench"), options);
        const double decodeTime = double(timer.nsecsElapsed()) / 1e6;
        if (!file || file->recordCount() != records) {
            std::fprintf(stderr, "decode failed\n");
            return false;
        }
        if (round == 0)
            continue;
        catMs.push_back(catTime);
        decodeMs.push_back(decodeTime);
        ratios.push_back(catTime / decodeTime);
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%10lld records %8.1f MB | cat %8.2f ms (%7.0f MB/s) | decode %8.2f ms (%7.0f MB/s) | "
                "ratio decode/cat median %.2f, spread %.2f..%.2f over %d rounds\n",
                static_cast<long long>(records), megabytes, median(catMs), megabytes / median(catMs) * 1000,
                median(decodeMs), megabytes / median(decodeMs) * 1000, median(ratios), *lo, *hi, rounds);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 records = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    QTemporaryDir dir;
    if (!dir.isValid() || records < 1 || rounds < 1)
        return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The machine's load beside the figures: both sides of the ratio share it, but threads feel it more.
    const kto::bench::BenchReport report(argc, argv, rounds);
    const qint64 small = std::min<qint64>(records, 10000);
    if (small < records && !measure(dir.path(), small, rounds))
        return 1;
    return measure(dir.path(), records, rounds) ? 0 : 1;
}
