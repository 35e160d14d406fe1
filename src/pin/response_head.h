// Collects the status and header fields of the final response head from the header
// lines the HTTP client hands over one by one (status line, fields, blank line).
#pragma once

#include <cstdint>
#include <string_view>

#include "pin/pinned_transport.h"

namespace nuvra::pin {

class ResponseHead {
 public:
  // One line as received, with or without its CR LF. An informational (1xx) head is
  // discarded when the next status line arrives; once a final head is complete, further
  // lines (trailers) are ignored.
  void add_line(std::string_view line);

  // True once the blank line ending a final (non-1xx) head has been seen.
  bool complete() const { return complete_; }
  std::uint16_t status() const { return status_; }
  const HeaderList& headers() const { return headers_; }
  HeaderList take_headers() { return std::move(headers_); }

 private:
  bool complete_ = false;
  std::uint16_t status_ = 0;
  HeaderList headers_;
};

}  // namespace nuvra::pin
