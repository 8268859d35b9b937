#pragma once

#include <QString>
#include <vector>

namespace kto::bench {

// The lines a reader needs to reproduce a bench's figures: the command, how it was built (compiler, build
// type, flags, engine version), the machine (cores, load average) and the rounds, printed when it is made;
// the load average again when it goes, since a load that rose during the run explains a wide spread.
class BenchReport {
public:
    BenchReport(int argc, char **argv, int rounds);
    ~BenchReport();
    BenchReport(const BenchReport &) = delete;
    BenchReport &operator=(const BenchReport &) = delete;
};

// The three figures of /proc/loadavg ("unknown" where there is none).
QString loadAverage();

// Median and range of a set of measurements; for a ratio, the rounds' own ratios of two sides timed
// side by side, so a slow moment of the machine shows in one round's pair instead of widening both sides.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> values);

} // namespace kto::bench
