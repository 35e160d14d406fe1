/*
 * Resolves a charset label to an encoding: it trims ASCII white space, lowers ASCII letters, then
 * binary-searches a table of lowercase labels, and answers nothing when no row matches exactly.
 */
#include "net/charset.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"

namespace nuvra::net {
namespace {

using encoding::Encoding;

// The table must stay sorted ascending by label, with every label in lower case, because the
// lookup below binary-searches it.
constexpr std::pair<std::string_view, Encoding> LABELS[] = {
#include "net/charset_labels.inc"
};

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  auto is_ascii_white_space = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  };
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  std::string lowered(label);
  lower_ascii_in_place(lowered);
  auto found =
      std::lower_bound(std::begin(LABELS), std::end(LABELS), lowered,
                       [](const auto& row, const std::string& key) { return row.first < key; });
  if (found == std::end(LABELS) || found->first != lowered) return std::nullopt;
  return found->second;
}

}  // namespace nuvra::net
