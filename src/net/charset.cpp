#include "net/charset.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "encoding/encoding.h"

namespace nuvra::net {
namespace {

constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
#include "net/charset_labels.inc"
};

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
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

std::string decode_text(std::string bytes, std::string_view fallback_encoding) {
  const auto fallback = encoding::encoding_named(fallback_encoding);
  return encoding::decode(std::move(bytes), fallback.value_or(encoding::Encoding::utf_8));
}

}  // namespace nuvra::net
