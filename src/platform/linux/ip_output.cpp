/*
 * Splits iproute2 text output into lines and words and picks fields by the keyword before them
 * ("dev", "via", "metric") or by fixed position, with no other checks of the format.
 */
#include "platform/linux/ip_output.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace nuvra::platform::linux_os {
namespace {

// The word after `key` in `fields`, if any.
std::optional<std::string_view> value_after(const std::vector<std::string_view>& fields,
                                            std::string_view key) {
  const auto it = std::find(fields.begin(), fields.end(), key);
  // A key that is the last word has no value.
  if (it == fields.end() || it + 1 == fields.end()) return std::nullopt;
  return *(it + 1);
}

}  // namespace

std::optional<NextHop> parse_route_get(std::string_view output) {
  for (std::string_view line : split_lines(output)) {
    const auto fields = split_words(line);
    const auto device = value_after(fields, "dev");
    if (!device) continue;
    const auto via = value_after(fields, "via");
    return NextHop{via ? std::string(*via) : "0.0.0.0", std::string(*device)};
  }
  return std::nullopt;
}

std::string parse_default_gateway(std::string_view output) {
  std::string best;
  std::optional<unsigned long> best_metric;
  for (std::string_view line : split_lines(output)) {
    const auto fields = split_words(line);
    if (fields.empty() || fields[0] != "default") continue;
    // A missing or unparsable metric counts as 0.
    unsigned long metric = 0;
    if (const auto text = value_after(fields, "metric")) {
      std::from_chars(text->data(), text->data() + text->size(), metric);
    }
    // Ties keep the earlier line; with metrics 600 then 100, the second route wins.
    if (best_metric && metric >= *best_metric) continue;
    best_metric = metric;
    const auto via = value_after(fields, "via");
    best = via ? std::string(*via) : "0.0.0.0";
  }
  return best;
}

std::string interface_holding_address(std::string_view output, std::string_view ip) {
  for (std::string_view line : split_lines(output)) {
    const auto fields = split_words(line);
    if (fields.size() < 4 || fields[2] != "inet") continue;
    const std::string_view address = fields[3].substr(0, fields[3].find('/'));
    if (address == ip) return std::string(fields[1].substr(0, fields[1].find('@')));
  }
  return {};
}

}  // namespace nuvra::platform::linux_os
