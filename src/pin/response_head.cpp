/*
 * Implements ResponseHead's parsing one line per call. Each line first loses its CR and LF bytes
 * at the end. A status line then restarts the head, and a blank line may finish it. A line
 * beginning with a blank or tab continues the last field, and any other line is tried as
 * name:value.
 */
#include "pin/response_head.h"

namespace nuvra::pin {
namespace {

// Strips every trailing CR and LF, not just one pair, so "\n", "\r\n" and "\r\r\n" all leave an
// empty line.
std::string_view without_line_ending(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// "HTTP/1.1 204 No Content" -> 204; 0 when the line carries no three-digit code.
std::uint16_t status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  // Three characters must follow the first space. For "HTTP/1.1 2x0 OK" the 'x' makes the result
  // 0, and such a head can never complete.
  if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
  std::uint16_t status = 0;
  for (const char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
  }
  return status;
}

}  // namespace

void ResponseHead::add_line(std::string_view received) {
  if (complete_) return;
  const std::string_view line = without_line_ending(received);
  // Clearing fields and folding state here is what drops a 1xx head's fields once the next status
  // line arrives.
  if (line.starts_with("HTTP/")) {
    status_ = status_of(line);
    headers_.clear();
    last_line_was_field_ = false;
    return;
  }
  if (line.empty()) {
    // Only a status of 200 or more completes the head; a 1xx or unparsed (0) status leaves it open
    // for another status line.
    complete_ = status_ >= 200;
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    const std::string_view more = trim_http_blanks(line);
    // A continuation joins with one space and is dropped after a passed-over line or when it trims
    // to nothing. "A: 1" followed by " \t2" gives "1 2".
    if (last_line_was_field_ && !more.empty()) {
      auto& value = headers_.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return;
  }
  const auto colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  // Without a colon, name is the whole line and the flag turns false, so continuation lines after
  // it are dropped as well.
  last_line_was_field_ = colon != std::string_view::npos && is_http_token(name);
  if (!last_line_was_field_) return;
  headers_.emplace_back(std::string(name), std::string(trim_http_blanks(line.substr(colon + 1))));
}

}  // namespace nuvra::pin
