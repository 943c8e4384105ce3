// The few statistics the benchmark reports: percentiles by nearest rank
// of the sorted samples, the median among them, and the largest.
#pragma once

#include <algorithm>
#include <vector>

namespace vexa::bench {

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

inline double Median(const std::vector<double>& values) { return Percentile(values, 0.5); }

inline double Most(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace vexa::bench
