// The medians the benchmarks report: the middle value (or the mean of the two middle ones),
// and for paired runs the median of the pairwise ratios with a distribution-free 95 %
// interval.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace nuvra::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct MedianInterval {
  double median = 0;
  double low = 0;
  double high = 0;
};

// The median with a distribution-free 95 % interval: the order statistics of ranks k and
// n + 1 - k, k the largest rank with P(Binomial(n, 1/2) < k) <= 2.5 %. Whatever the
// values' distribution, the interval holds their true median with at least 95 %
// probability (for 30 values: the 10th and 21st smallest, 95.7 %; for 20: the 6th and
// 15th, 95.9 %). Fewer than six values give the whole range; none give zeros.
inline MedianInterval median_with_interval(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const int n = static_cast<int>(values.size());
  double below = 0;  // P(Binomial(n, 1/2) < k)
  int k = 0;
  while (k < n) {
    const double at_k = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) -
                                 std::lgamma(n - k + 1.0) - n * std::log(2.0));
    if (below + at_k > 0.025) break;
    below += at_k;
    ++k;
  }
  const int low_rank = std::max(k, 1);
  return {median(values), values[low_rank - 1], values[n - low_rank]};
}

}  // namespace nuvra::bench
