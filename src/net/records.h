// The two records of the `http_fetch` host command: what the page asks for and what it
// gets back. A failed call has no record; it answers with one error text instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/http_syntax.h"

namespace nuvra::net {

struct HttpFetchRequest {
  std::string url;  // exactly as the page gave it
  std::optional<std::string> method;
  std::optional<HeaderList> headers;
  std::optional<std::string> body;  // sent as its UTF-8 bytes
};

struct HttpFetchResponse {
  std::uint16_t status = 0;
  HeaderList headers;  // filtered: no set-cookie, unprintable values emptied
  std::string body;    // decoded text, UTF-8
};

}  // namespace nuvra::net
