// The one reader of HTTP/1.1 response heads for the program's HTTP clients: it collects
// the header fields of the final response head from the header lines libcurl hands over
// one by one (status line, fields, the line that ends the head). The status is libcurl's:
// its reading of the status line decides, not a second parse here, so the page never gets a
// status the client did not act on.
//
// One trim rule: a line loses the CR and LF bytes at its end; a field value then loses the
// blanks and tabs around it (RFC 9110's optional white space) and nothing else, so any other
// control byte stays in the value for the caller's rules to judge. A line whose first byte
// is CR or LF ends the head, whatever else it holds, because that is where libcurl ends it
// and starts the body ("\rX\n" too, not only the blank line).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/http_syntax.h"
#include "base/result.h"

namespace nuvra::http {

class ResponseHead {
 public:
  // One line as received, with or without its CR LF. `client_status` is the status libcurl
  // read from the status line of the head this line belongs to; only the line ending a
  // head looks at it. The first line of a head is its status line, whatever it says. A
  // head with an informational (1xx) status is held until the client shows how it read it:
  // a further line means libcurl took it as interim (it is discarded and that line starts
  // the next head), `finish` means it was the final one. Once a final head is
  // complete, further lines (trailers) are ignored. A line without a colon, or whose name
  // is not an HTTP token, is not a field and is passed over; a line starting with a blank or
  // tab continues the field before it (obsolete folding).
  void add_line(std::string_view line, long client_status);

  // The client has handed over every line of its heads: the body follows, or the exchange
  // has ended. A head whose ending line has been seen is then the final one. Returns what
  // `final_status` then says.
  Result<std::uint16_t> finish();

  // True once the final head is known.
  bool complete() const { return complete_; }
  // Once complete: the status when a page's Response can hold it (200-599); otherwise the
  // detail (without phase word) of a head that must end the exchange before its body.
  Result<std::uint16_t> final_status() const;
  // Names in their received case.
  const HeaderList& headers() const { return headers_; }
  HeaderList take_headers() { return std::move(headers_); }

 private:
  bool at_status_line_ = true;
  // The line ending the current head has been seen.
  bool head_ended_ = false;
  bool complete_ = false;
  // Whether a continuation line has a field to join: not after a line that was passed over.
  bool last_line_was_field_ = false;
  long status_ = 0;
  HeaderList headers_;
};

}  // namespace nuvra::http
