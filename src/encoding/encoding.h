// The WHATWG Encoding Standard's encodings and their decoders: bytes and an encoding in,
// valid UTF-8 out, malformed input as U+FFFD exactly where the standard's decoders put it.
// Pure: no platform calls, no state between calls. Tables come from the standard's
// indexes (data/, turned into arrays by gen_tables.py at build time).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra::encoding {

enum class Encoding {
  utf_8,
  ibm866,
  iso_8859_2,
  iso_8859_3,
  iso_8859_4,
  iso_8859_5,
  iso_8859_6,
  iso_8859_7,
  iso_8859_8,
  iso_8859_8_i,
  iso_8859_10,
  iso_8859_13,
  iso_8859_14,
  iso_8859_15,
  iso_8859_16,
  koi8_r,
  koi8_u,
  macintosh,
  windows_874,
  windows_1250,
  windows_1251,
  windows_1252,
  windows_1253,
  windows_1254,
  windows_1255,
  windows_1256,
  windows_1257,
  windows_1258,
  x_mac_cyrillic,
  gbk,
  gb18030,
  big5,
  euc_jp,
  iso_2022_jp,
  shift_jis,
  euc_kr,
  replacement,
  utf_16be,
  utf_16le,
  x_user_defined,
};

// The encoding's name as the standard writes it in lower case ("shift_jis", "utf-16le").
std::string_view encoding_name(Encoding encoding);

// The encoding with exactly that lower-case name; labels are resolved elsewhere.
std::optional<Encoding> encoding_named(std::string_view name);

// Runs the encoding's decoder over all of `bytes`, end of input included; no byte-order
// mark is looked at.
std::string decode_with(Encoding encoding, std::string_view bytes);

// The standard's "decode": a UTF-8, UTF-16BE or UTF-16LE byte-order mark picks that
// encoding and is removed; otherwise `fallback` decodes. Takes the bytes by value so
// that a well-formed UTF-8 body, the usual case, comes back in its own buffer.
std::string decode(std::string bytes, Encoding fallback);

}  // namespace nuvra::encoding
