// The one parser of HTTP/1.1 response heads for the program's HTTP clients: it collects the
// status and header fields of the final response head from the header lines libcurl hands
// over one by one (status line, fields, blank line).
//
// One trim rule: a line loses the CR and LF bytes at its end; a field value then loses the
// blanks and tabs around it (RFC 9110's optional white space) and nothing else, so any other
// control byte stays in the value for the caller's rules to judge. A line that is empty once
// its CR and LF are gone ends the head.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/http_syntax.h"

namespace nuvra::pin {

class ResponseHead {
 public:
  // One line as received, with or without its CR LF. An informational (1xx) head is
  // discarded when the next status line arrives; once a final head is complete, further
  // lines (trailers) are ignored. A line without a colon, or whose name is not an HTTP
  // token, is not a field and is passed over; a line starting with a blank or tab continues
  // the field before it (obsolete folding).
  void add_line(std::string_view line);

  // True once the blank line ending a final (non-1xx) head has been seen.
  bool complete() const { return complete_; }
  std::uint16_t status() const { return status_; }
  // Names in their received case.
  const HeaderList& headers() const { return headers_; }
  HeaderList take_headers() { return std::move(headers_); }

 private:
  bool complete_ = false;
  // Whether a continuation line has a field to join: not after a line that was passed over.
  bool last_line_was_field_ = false;
  std::uint16_t status_ = 0;
  HeaderList headers_;
};

}  // namespace nuvra::pin
