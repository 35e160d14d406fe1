#include "pin/response_head.h"

namespace nuvra::pin {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\r\n";
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// "HTTP/1.1 204 No Content" -> 204; 0 when the line carries no three-digit code.
std::uint16_t status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
  std::uint16_t status = 0;
  for (const char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
  }
  return status;
}

}  // namespace

void ResponseHead::add_line(std::string_view line) {
  if (complete_) return;
  if (line.starts_with("HTTP/")) {
    status_ = status_of(line);
    headers_.clear();
    return;
  }
  if (trim(line).empty()) {
    complete_ = status_ >= 200;
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation belongs to the field before it.
    if (!headers_.empty()) {
      auto& value = headers_.back().second;
      if (!value.empty()) value += ' ';
      value += trim(line);
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers_.emplace_back(std::string(line.substr(0, colon)),
                        std::string(trim(line.substr(colon + 1))));
}

}  // namespace nuvra::pin
