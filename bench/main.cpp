/*
 * Runs the registered benchmarks and then judges them against each other. Ratios() is filled
 * during static initialisation, before main starts. While the benchmarks run, the reporter prints
 * the usual table and keeps times and item rates by benchmark name. PrintRatios looks both sides
 * of each comparison up in those maps, so it has to come after the run.
 */
#include <cstdio>
#include <map>

#include "ratios.h"

namespace bench {

// The list is built on the first call, so static initialisers in other files can add to it
// whatever order they run in.
std::vector<Ratio>& Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Aggregates such as mean or median are left out. With repetitions, a later run
            // overwrites the earlier one of the same name.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            FTimes[name] = run.GetAdjustedRealTime();
            auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) FRates[name] = items->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n%-58s %10s %10s\n", "comparison (same run)", "ratio", "target");
        for (const auto& r : Ratios()) {
            const bool rate = r.higherIsBetter;
            const auto& table = rate ? FRates : FTimes;
            auto a = table.find(r.name);
            // A benchmark that did not run, for instance because a filter excluded it, has no
            // entry, and its comparison is dropped silently.
            if (a == table.end()) continue;
            if (r.baseline.empty()) {
                const bool met = a->second >= r.target;
                std::printf("%-58s %8.0fM/s >=%7.0fM/s %s\n", r.what, a->second / 1e6,
                            r.target / 1e6, met ? "met" : "MISSED");
                continue;
            }
            auto b = table.find(r.baseline);
            if (b == table.end()) continue;
            // Times: smaller is better, so the ratio is measured / baseline;
            // rates: the speed-up is measured / baseline as well.
            const double ratio = a->second / b->second;
            if (r.target <= 0) {
                std::printf("%-58s %9.2fx   (for scale)\n", r.what, ratio);
                continue;
            }
            // A time of 30 against a baseline of 20 gives 1.50x, which meets a target of 1.5 but
            // misses 1.2.
            const bool met = rate ? ratio >= r.target : ratio <= r.target;
            std::printf("%-58s %9.2fx %s%8.2fx %s\n", r.what, ratio, rate ? ">=" : "<=", r.target,
                        met ? "met" : "MISSED");
        }
    }

  private:
    std::map<std::string, double> FTimes;
    std::map<std::string, double> FRates;
};

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
