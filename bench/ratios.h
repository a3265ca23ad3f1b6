#pragma once

// Prints, after the usual table, how each measured benchmark compares with its
// baseline from the same run: "name / baseline = ratio (target)".

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string name;     // benchmark measured
    std::string baseline; // benchmark it is compared with; empty: target is an items/s floor
    double target;        // the largest acceptable ratio of times, or the smallest rate
                          // ratio; 0 for a comparison shown only for scale
    bool higherIsBetter;  // compare items per second instead of time
    const char* what;
};

// Registered by each benchmark file at static initialisation.
std::vector<Ratio>& Ratios();

struct AddRatio {
    explicit AddRatio(Ratio r) { Ratios().push_back(std::move(r)); }
};

} // namespace bench
