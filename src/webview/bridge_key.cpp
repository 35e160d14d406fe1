/*
 * Makes and checks the bridge key: make_bridge_key draws random bytes and encodes them with
 * z85_encode, and bridge_key_matches compares the key a page sends against it.
 */
#include "webview/bridge_key.h"

#include <sodium.h>

#include <array>

#include "platform/random.h"
#include "platform/secret_wipe.h"

namespace nuvra::webview {
namespace {

constexpr std::string_view Z85_ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  // Each 4 bytes are read as one big-endian 32-bit value and written as 5 base-85 digits, most
  // significant first; 5 digits suffice because 85^5 exceeds 2^32. Bytes after the last full group
  // of 4 produce nothing.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = Z85_ALPHABET[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

std::string make_bridge_key() {
  std::array<std::uint8_t, BRIDGE_KEY_BYTES> bytes{};
  platform::fill_random_or_abort(bytes);
  std::string key = z85_encode(bytes);
  // The raw bytes are overwritten once encoded, so only the returned text holds the key.
  platform::wipe_secret(bytes.data(), bytes.size());
  return key;
}

bool bridge_key_matches(std::string_view expected, std::string_view given) {
  // Lengths are compared first, and an empty expected key never matches, so two empty keys are
  // refused.
  return expected.size() == given.size() && !expected.empty() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace nuvra::webview
