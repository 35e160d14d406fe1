// Any bytes as a release manifest, a Minisign signature file or public key, and a release
// version: no crash, no leak; an offer's version and address, and any version, read back as
// themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"
#include "base/release_version.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto running = *nuvra::parse_release_version("2.0.90");
  const auto reading = nuvra::update::read_manifest(input, running);
  if (reading && *reading) {
    const nuvra::update::UpdateOffer* offer = &**reading;
    const auto again = nuvra::parse_release_version(offer->version.text());
    if (!again || again->text() != offer->version.text()) std::abort();
    const auto url = nuvra::url::parse_url(offer->url);
    if (!url || url->href() != offer->url) std::abort();
  }
  if (const auto version = nuvra::parse_release_version(input)) {
    if (version->text() != nuvra::without_v_prefix(input)) std::abort();
    if (nuvra::compare_precedence(*version, *version) != 0) std::abort();
  }
  (void)nuvra::update::minisign::parse_signature(input);
  (void)nuvra::update::minisign::parse_public_key(input);
  (void)nuvra::decode_base64_text(input);
  return 0;
}
