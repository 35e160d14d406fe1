/*
 * Names the encodings and routes bytes to their decoders. The NAMES table serves lookups both
 * ways, and decode_with picks one decoder per encoding. decode checks for a byte-order mark before
 * calling decode_with, except that UTF-8 goes straight to decode_utf8 so its string can be handed
 * over whole rather than copied.
 */
#include "encoding/encoding.h"

#include <utility>

#include "base/utf8.h"
#include "encoding/decoders.h"
#include "encoding/indexes.h"

namespace nuvra::encoding {
namespace {

// Every enumerator appears once. The names of the single-byte encodings here are also what
// decode_with passes to single_byte_index.
constexpr std::pair<Encoding, std::string_view> NAMES[] = {
    {Encoding::utf_8, "utf-8"},
    {Encoding::ibm866, "ibm866"},
    {Encoding::iso_8859_2, "iso-8859-2"},
    {Encoding::iso_8859_3, "iso-8859-3"},
    {Encoding::iso_8859_4, "iso-8859-4"},
    {Encoding::iso_8859_5, "iso-8859-5"},
    {Encoding::iso_8859_6, "iso-8859-6"},
    {Encoding::iso_8859_7, "iso-8859-7"},
    {Encoding::iso_8859_8, "iso-8859-8"},
    {Encoding::iso_8859_8_i, "iso-8859-8-i"},
    {Encoding::iso_8859_10, "iso-8859-10"},
    {Encoding::iso_8859_13, "iso-8859-13"},
    {Encoding::iso_8859_14, "iso-8859-14"},
    {Encoding::iso_8859_15, "iso-8859-15"},
    {Encoding::iso_8859_16, "iso-8859-16"},
    {Encoding::koi8_r, "koi8-r"},
    {Encoding::koi8_u, "koi8-u"},
    {Encoding::macintosh, "macintosh"},
    {Encoding::windows_874, "windows-874"},
    {Encoding::windows_1250, "windows-1250"},
    {Encoding::windows_1251, "windows-1251"},
    {Encoding::windows_1252, "windows-1252"},
    {Encoding::windows_1253, "windows-1253"},
    {Encoding::windows_1254, "windows-1254"},
    {Encoding::windows_1255, "windows-1255"},
    {Encoding::windows_1256, "windows-1256"},
    {Encoding::windows_1257, "windows-1257"},
    {Encoding::windows_1258, "windows-1258"},
    {Encoding::x_mac_cyrillic, "x-mac-cyrillic"},
    {Encoding::gbk, "gbk"},
    {Encoding::gb18030, "gb18030"},
    {Encoding::big5, "big5"},
    {Encoding::euc_jp, "euc-jp"},
    {Encoding::iso_2022_jp, "iso-2022-jp"},
    {Encoding::shift_jis, "shift_jis"},
    {Encoding::euc_kr, "euc-kr"},
    {Encoding::replacement, "replacement"},
    {Encoding::utf_16be, "utf-16be"},
    {Encoding::utf_16le, "utf-16le"},
    {Encoding::x_user_defined, "x-user-defined"},
};

}  // namespace

std::string_view encoding_name(Encoding encoding) {
  for (const auto& [value, name] : NAMES) {
    if (value == encoding) return name;
  }
  // An Encoding value missing from NAMES yields the empty name.
  return {};
}

std::optional<Encoding> encoding_named(std::string_view name) {
  for (const auto& [value, known] : NAMES) {
    // The match is exact and case-sensitive, so "UTF-8" yields nullopt.
    if (known == name) return value;
  }
  return std::nullopt;
}

std::string decode_with(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::utf_8:
      // decode_utf8 takes its string by value, so the view must be copied here; decode avoids this
      // copy by calling decode_utf8 itself.
      return decode_utf8(std::string(bytes));
    case Encoding::gbk:
    case Encoding::gb18030:
      return decode_gb18030(bytes);
    case Encoding::big5:
      return decode_big5(bytes);
    case Encoding::euc_jp:
      return decode_euc_jp(bytes);
    case Encoding::iso_2022_jp:
      return decode_iso_2022_jp(bytes);
    case Encoding::shift_jis:
      return decode_shift_jis(bytes);
    case Encoding::euc_kr:
      return decode_euc_kr(bytes);
    case Encoding::utf_16be:
      return decode_utf_16(bytes, true);
    case Encoding::utf_16le:
      return decode_utf_16(bytes, false);
    case Encoding::x_user_defined:
      return decode_x_user_defined(bytes);
    case Encoding::replacement:
      // Stands for labels whose bytes are unsafe to read at all (ISO-2022-KR, HZ and the
      // like): any input becomes one U+FFFD.
      return bytes.empty() ? "" : "\xEF\xBF\xBD";
    case Encoding::iso_8859_8_i:
      // Differs from ISO-8859-8 only in how the text is laid out, not in its characters.
      return decode_single_byte(bytes, single_byte_index("iso-8859-8"));
    default:
      // Every other enumerator is a single-byte encoding whose index is looked up by its name.
      return decode_single_byte(bytes, single_byte_index(encoding_name(encoding)));
  }
}

std::string decode(std::string bytes, Encoding fallback) {
  Encoding encoding = fallback;
  std::size_t mark = 0;
  // The three marks are checked in turn, and their first bytes differ, so at most one matches. For
  // example, "\xEF\xBB\xBF\xC3\xA9" with fallback windows_1252 becomes UTF-8 with mark 3 and
  // decodes to U+00E9.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = Encoding::utf_8;
    mark = 3;
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = Encoding::utf_16be;
    mark = 2;
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = Encoding::utf_16le;
    mark = 2;
  }
  // This path is also taken when the fallback is UTF-8 and there is no mark, with mark 0. Moving
  // the string lets a well-formed body come back without a copy.
  if (encoding == Encoding::utf_8) return decode_utf8(std::move(bytes), mark);
  // The view points into bytes, which lives until the decoder has returned its own string.
  return decode_with(encoding, std::string_view(bytes).substr(mark));
}

}  // namespace nuvra::encoding
