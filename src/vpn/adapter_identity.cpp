/*
 * Turns a chosen adapter name into a cleaned display name, a GUID derived from the name, and that
 * GUID's text. clean_adapter_name walks the UTF-8 input one code point at a time with ICU and
 * copies the original bytes of each code point it keeps. adapter_guid hashes a fixed prefix plus
 * the name twice with FNV-1a under two offset bases and packs both 64-bit results into the GUID
 * fields. The functions share no state, and the GUID depends only on the exact bytes passed in, so
 * a GUID for the cleaned name needs the name cleaned first.
 */
#include "vpn/adapter_identity.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

namespace nuvra::vpn {
namespace {

// Counted in kept code points, not bytes: "ção" plus 40 b's keeps 3 + 29 = 32 code points, which
// take 34 bytes.
constexpr std::size_t ADAPTER_NAME_LIMIT = 32;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3;
constexpr std::uint64_t FIRST_OFFSET_BASIS = 0xcbf29ce484222325;
// The first basis with its two 32-bit halves swapped, so the two hashes of one seed start from
// different states.
constexpr std::uint64_t SECOND_OFFSET_BASIS = 0x84222325cbf29ce4;

// The Alphabetic property covers letters, and the three number categories add digits from any
// script, such as the Arabic-Indic three in the tests.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis) {
  std::uint64_t hash = basis;
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= FNV_PRIME;
  }
  return hash;
}

}  // namespace

std::string clean_adapter_name(std::string_view name) {
  std::string kept;
  std::size_t kept_count = 0;
  bool only_blanks = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length && kept_count < ADAPTER_NAME_LIMIT;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence even when it is invalid, so each `continue` still
    // makes progress.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // an invalid byte sequence is no letter
    if (c != ' ' && c != '-' && !is_alphanumeric(c)) continue;
    // Copies the input's own bytes rather than re-encoding c, so each kept character is
    // byte-identical to the input.
    kept.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    ++kept_count;
    // Only a space leaves the flag set; a kept '-' or letter clears it, so "--" stays "--" while "
    // " and "" become the default name.
    only_blanks = only_blanks && c == ' ';
  }
  return only_blanks ? std::string(DEFAULT_ADAPTER_NAME) : kept;
}

platform::AdapterGuid adapter_guid(std::string_view name) {
  const std::string seed = "one.nuvratv.desktop/wintun/" + std::string(name);
  std::uint64_t h1 = fnv1a(seed, FIRST_OFFSET_BASIS);
  std::uint64_t h2 = fnv1a(seed, SECOND_OFFSET_BASIS);
  // Bits 12..15 of h1 become 1000, and they are the top nibble of data3, so the text shows '8' at
  // index 14.
  h1 = (h1 & ~std::uint64_t{0xF000}) | 0x8000;
  // The top two bits of h2 become binary 10, so data4[0] and text index 19 show 8, 9, a or b.
  h2 = (h2 & 0x3FFFFFFFFFFFFFFF) | 0x8000000000000000;
  platform::AdapterGuid guid;
  guid.data1 = static_cast<std::uint32_t>(h1 >> 32);
  guid.data2 = static_cast<std::uint16_t>(h1 >> 16);
  guid.data3 = static_cast<std::uint16_t>(h1);
  // data4 takes h2's bytes most significant first.
  for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
  return guid;
}

std::string guid_text(const platform::AdapterGuid& guid) {
  // 36 characters plus the terminating NUL; every field is printed at a fixed width.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1,
                guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
                guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

}  // namespace nuvra::vpn
