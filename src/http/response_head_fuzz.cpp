// Any bytes as the header lines of response heads, each head's status taken from the input
// as well: the reader never lets a status outside 200-599 through, never keeps a field
// whose name is not an HTTP token, and ends a head exactly where libcurl does: at the
// first line after the status line whose first byte is CR or LF, and at no other line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/response_head.h"

namespace {

bool informational(long status) { return status >= 100 && status <= 199; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nuvra::http::ResponseHead head;
  long status = 0;
  // The next line is the status line of a head: the first one, or one after an interim head.
  bool at_status_line = true;
  while (!input.empty()) {
    // A line starting with a byte below 0x08 only sets the status of what follows.
    if (static_cast<unsigned char>(input.front()) < 0x08 && input.size() >= 3) {
      status = static_cast<unsigned char>(input[1]) * 4 + static_cast<unsigned char>(input[2]);
      input.remove_prefix(3);
      continue;
    }
    const auto end = input.find('\n');
    const std::size_t length = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(0, length);
    input.remove_prefix(length);

    const bool was_complete = head.complete();
    const std::size_t fields_before = head.headers().size();
    head.add_line(line, status);
    // Trailers after the final head change nothing.
    if (was_complete) {
      if (head.headers().size() != fields_before) std::abort();
      continue;
    }
    const bool ends_head = !at_status_line && (line.front() == '\r' || line.front() == '\n');
    if (head.complete() != (ends_head && !informational(status))) std::abort();
    if (ends_head && head.headers().size() != fields_before) std::abort();
    at_status_line = ends_head && informational(status);
  }
  const auto final_status = status % 2 == 1 ? head.finish() : head.final_status();
  if (final_status && (*final_status < 200 || *final_status > 599)) std::abort();
  for (const auto& [name, value] : head.headers()) {
    if (!nuvra::is_http_token(name)) std::abort();
  }
  return 0;
}
