// Any bytes in any encoding: no crash, valid UTF-8 out, and in every encoding that keeps
// ASCII (all but UTF-16, ISO-2022-JP and replacement) the ASCII characters of the text are
// exactly the ASCII bytes that the standard's decoder emits as themselves, in order. Which
// bytes those are is worked out below from the standard's decoders, independently of ours;
// an ASCII prefix is copied unchanged and leaves the rest's decoding alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "encoding/encoding.h"
#include "encoding/indexes.h"

namespace {

using nuvra::encoding::Encoding;

constexpr int ENCODINGS = static_cast<int>(Encoding::x_user_defined) + 1;

bool keeps_ascii(Encoding encoding) {
  return encoding != Encoding::utf_16be && encoding != Encoding::utf_16le &&
         encoding != Encoding::iso_2022_jp && encoding != Encoding::replacement;
}

bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

// Whether the pair `lead`, `trail` (an ASCII byte) names a character. Only then is the
// ASCII trail byte part of the pair; otherwise it is read again on its own.
bool pair_names_character(Encoding encoding, std::uint8_t lead, std::uint8_t trail) {
  switch (encoding) {
    case Encoding::shift_jis: {
      if (!in_range(trail, 0x40, 0x7E)) return false;
      const std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + (trail - 0x40);
      return (pointer >= 8836 && pointer <= 10715) ||
             nuvra::encoding::jis0208_index()[pointer] != 0;
    }
    case Encoding::big5: {
      if (!in_range(trail, 0x40, 0x7E)) return false;
      const std::size_t pointer = (lead - 0x81) * 157 + (trail - 0x40);
      return pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166 ||
             nuvra::encoding::big5_index()[pointer] != 0;
    }
    case Encoding::euc_kr:
      return in_range(trail, 0x41, 0x7E) &&
             nuvra::encoding::euc_kr_index()[(lead - 0x81) * 190 + (trail - 0x41)] != 0;
    default:  // gb18030 and gbk
      return in_range(trail, 0x40, 0x7E) &&
             nuvra::encoding::gb18030_index()[(lead - 0x81) * 190 + (trail - 0x40)] != 0;
  }
}

// How many of the bytes after the byte `lead` (0x80 or above) the standard's decoder takes
// into the sequence that `lead` starts, never to read them again. A pair's second byte of
// 0x80 or above is taken whether or not the pair names a character: only an ASCII one is
// read again.
std::size_t taken_after(Encoding encoding, std::uint8_t lead, std::string_view rest) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
  switch (encoding) {
    case Encoding::shift_jis:
      if (!in_range(lead, 0x81, 0x9F) && !in_range(lead, 0xE0, 0xFC)) return 0;
      break;
    case Encoding::big5:
    case Encoding::euc_kr:
      if (!in_range(lead, 0x81, 0xFE)) return 0;
      break;
    case Encoding::gb18030:
    case Encoding::gbk:
      if (!in_range(lead, 0x81, 0xFE)) return 0;
      if (!rest.empty() && in_range(at(0), 0x30, 0x39)) {
        // Four bytes: a third byte not in 0x81-0xFE, or a fourth that is no digit, gives
        // back every byte after the first; four whole bytes are taken even when they name
        // no code point, and so is whatever the input ends inside.
        if (rest.size() < 2) return rest.size();
        if (!in_range(at(1), 0x81, 0xFE)) return 0;
        if (rest.size() < 3) return rest.size();
        return in_range(at(2), 0x30, 0x39) ? 3 : 0;
      }
      break;
    default:
      // Single-byte encodings take nothing; UTF-8 and EUC-JP sequences take only bytes of
      // 0x80 and above, and an ASCII byte that breaks one is read again.
      return 0;
  }
  if (rest.empty()) return 0;
  const std::uint8_t trail = at(0);
  return trail >= 0x80 || pair_names_character(encoding, lead, trail) ? 1 : 0;
}

std::string ascii_emitted(Encoding encoding, std::string_view bytes) {
  std::string ascii;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) {
      ascii.push_back(bytes[i]);
    } else {
      i += taken_after(encoding, byte, bytes.substr(i + 1));
    }
  }
  return ascii;
}

// The ASCII characters of UTF-8 text: no byte of a longer character is below 0x80.
std::string ascii_of(std::string_view text) {
  std::string ascii;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
  }
  return ascii;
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
    if (ascii_of(text) != ascii_emitted(encoding, bytes)) std::abort();
    if (nuvra::encoding::decode_with(encoding, prefix + std::string(bytes)) != prefix + text) {
      std::abort();
    }
  }
  return 0;
}
