// Any bytes as the header lines of response heads, each head's status taken from the input
// as well: the reader never lets a status outside 200-599 through, and never keeps a field
// whose name is not an HTTP token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nuvra::http::ResponseHead head;
  long status = 0;
  while (!input.empty()) {
    // A line starting with a byte below 0x08 only sets the status of what follows.
    if (static_cast<unsigned char>(input.front()) < 0x08 && input.size() >= 3) {
      status = static_cast<unsigned char>(input[1]) * 4 + static_cast<unsigned char>(input[2]);
      input.remove_prefix(3);
      continue;
    }
    const auto end = input.find('\n');
    const std::size_t length = end == std::string_view::npos ? input.size() : end + 1;
    head.add_line(input.substr(0, length), status);
    input.remove_prefix(length);
  }
  const auto final_status = status % 2 == 1 ? head.finish() : head.final_status();
  if (final_status && (*final_status < 200 || *final_status > 599)) std::abort();
  for (const auto& [name, value] : head.headers()) {
    if (!nuvra::is_http_token(name)) std::abort();
  }
  return 0;
}
