// Any bytes as a URL, alone and against a base: no crash, no leak, and whatever parses
// must serialize to a URL that parses again to the same text (the standard's idempotence).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = nuvra::url::parse_url("https://user:pw@example.com:8443/a/b?q#f");
  for (const nuvra::url::Url* against : {static_cast<const nuvra::url::Url*>(nullptr), &*base}) {
    auto url = nuvra::url::parse_url(input, against);
    if (!url) continue;
    auto href = url->href();
    auto again = nuvra::url::parse_url(href);
    if (!again || again->href() != href) std::abort();
  }
  return 0;
}
