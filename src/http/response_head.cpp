#include "http/response_head.h"

#include <string>

namespace nuvra::http {
namespace {

// The statuses a page's Response can be made with.
constexpr long LOWEST_PAGE_STATUS = 200;
constexpr long HIGHEST_PAGE_STATUS = 599;

std::string_view without_line_ending(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool is_informational(long status) { return status >= 100 && status <= 199; }

// Where libcurl ends a head, and so where its body starts: whatever else such a line holds
// is never read as a field. libcurl hands over no line without bytes; taken as blank.
bool ends_head(std::string_view line) {
  return line.empty() || line.front() == '\r' || line.front() == '\n';
}

}  // namespace

void ResponseHead::add_line(std::string_view received, long client_status) {
  if (complete_) return;
  if (head_ended_) {
    // The client read on after an informational head: it was interim.
    head_ended_ = false;
    at_status_line_ = true;
    headers_.clear();
  }
  if (at_status_line_) {
    at_status_line_ = false;
    last_line_was_field_ = false;
    return;
  }
  if (ends_head(received)) {
    head_ended_ = true;
    status_ = client_status;
    complete_ = !is_informational(client_status);
    return;
  }
  const std::string_view line = without_line_ending(received);
  if (line.front() == ' ' || line.front() == '\t') {
    const std::string_view more = trim_http_blanks(line);
    if (last_line_was_field_ && !more.empty()) {
      auto& value = headers_.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return;
  }
  const auto colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  last_line_was_field_ = colon != std::string_view::npos && is_http_token(name);
  if (!last_line_was_field_) return;
  headers_.emplace_back(std::string(name), std::string(trim_http_blanks(line.substr(colon + 1))));
}

Result<std::uint16_t> ResponseHead::finish() {
  if (head_ended_) complete_ = true;
  return final_status();
}

Result<std::uint16_t> ResponseHead::final_status() const {
  if (!complete_) return Error{"Server returned no complete response head"};
  if (status_ < LOWEST_PAGE_STATUS || status_ > HIGHEST_PAGE_STATUS) {
    return Error{"Response status " + std::to_string(status_) + " is outside " +
                 std::to_string(LOWEST_PAGE_STATUS) + "-" + std::to_string(HIGHEST_PAGE_STATUS)};
  }
  return static_cast<std::uint16_t>(status_);
}

}  // namespace nuvra::http
