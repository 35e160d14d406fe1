// Any bytes in any encoding: no crash, valid UTF-8 out, and in every encoding that keeps
// ASCII (all but UTF-16, ISO-2022-JP and replacement) ASCII bytes outside a sequence come
// out as themselves: an ASCII prefix is copied unchanged and leaves the rest's decoding
// alone, and no ASCII character appears that the input did not have, in that order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "encoding/encoding.h"

namespace {

using nuvra::encoding::Encoding;

constexpr int ENCODINGS = static_cast<int>(Encoding::x_user_defined) + 1;

bool keeps_ascii(Encoding encoding) {
  return encoding != Encoding::utf_16be && encoding != Encoding::utf_16le &&
         encoding != Encoding::iso_2022_jp && encoding != Encoding::replacement;
}

// Whether the ASCII characters of `text` are, in order, among the ASCII bytes of `bytes`.
bool ascii_is_subsequence(std::string_view text, std::string_view bytes) {
  std::size_t at = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    at = bytes.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto encoding = static_cast<Encoding>(data[0] % ENCODINGS);
  // The second byte says how much of the input also serves as an ASCII prefix.
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string prefix(bytes.substr(0, data[1] % 32));
  for (char& c : prefix) c = static_cast<char>(c & 0x7F);

  const std::string text = nuvra::encoding::decode_with(encoding, bytes);
  if (!nuvra::is_well_formed_utf8(text)) std::abort();
  if (!nuvra::is_well_formed_utf8(nuvra::encoding::decode(std::string(bytes), encoding))) {
    std::abort();
  }
  if (keeps_ascii(encoding)) {
    if (nuvra::encoding::decode_with(encoding, prefix + std::string(bytes)) != prefix + text) {
      std::abort();
    }
    if (!ascii_is_subsequence(text, bytes)) std::abort();
  }
  return 0;
}
