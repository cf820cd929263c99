// Processor time for the benchmarks that alternate two readings of the same pages and compare
// the medians of their runs.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace sorvex::bench {

/// Processor time of the whole program so far, in seconds.
inline double CpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

/// The middle value of values (the upper one of an even count).
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace sorvex::bench
