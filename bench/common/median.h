// The median the benchmarks report: the middle value, or the mean of the two middle ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nuvra::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace nuvra::bench
