#include "net/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace nuvra::net {
namespace {

constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
#include "net/charset_labels.inc"
};

// ICU's converter for each encoding whose ICU name differs from the standard's.
constexpr std::pair<std::string_view, const char*> kIcuNames[] = {
    {"big5", "Big5-HKSCS"},         {"euc-kr", "windows-949"},    {"gbk", "GB18030"},
    {"iso-8859-8-i", "ISO-8859-8"}, {"shift_jis", "windows-31j"},
};

// windows-1252 is what every Latin-1 label means, so it is decoded here exactly as the
// standard's index says (ICU's table leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unmapped).
std::string decode_windows_1252(std::string_view bytes) {
  static constexpr std::array<char16_t, 32> k80To9F = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    append_utf8(out, b >= 0x80 && b <= 0x9F ? k80To9F[b - 0x80] : b);
  }
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) append_utf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  return out;
}

std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(converter_name, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) converter.reset();
  if (!converter) {
    // An encoding this ICU build lacks: decode what is certainly ASCII, mark the rest.
    std::string out;
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else {
        append_utf8(out, REPLACEMENT_CHARACTER);
      }
    }
    return out;
  }
  // The default callback substitutes U+FFFD for malformed input when converting to Unicode.
  std::vector<UChar> utf16(bytes.size() * 2 + 16);
  int32_t length = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    utf16.resize(static_cast<std::size_t>(length) + 1);
    ucnv_resetToUnicode(converter.get());
    length = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf16.data(), length,
                     0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING
                 ? static_cast<std::size_t>(written)
                 : 0);
  return out;
}

const char* icu_name(std::string_view encoding) {
  for (const auto& [name, icu] : kIcuNames) {
    if (name == encoding) return icu;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  auto is_ascii_white_space = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  };
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  std::string lowered(label);
  lower_ascii_in_place(lowered);
  auto found =
      std::lower_bound(std::begin(kLabels), std::end(kLabels), lowered,
                       [](const auto& row, const std::string& key) { return row.first < key; });
  if (found == std::end(kLabels) || found->first != lowered) return std::nullopt;
  return found->second;
}

std::string decode_text(std::string bytes, std::string_view fallback_encoding) {
  std::string_view encoding = fallback_encoding;
  std::size_t mark = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = "utf-8";
    mark = 3;
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = "utf-16be";
    mark = 2;
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = "utf-16le";
    mark = 2;
  }
  if (bytes.size() == mark) return {};
  if (encoding == "utf-8") return decode_utf8(std::move(bytes), mark);
  const std::string_view rest = std::string_view(bytes).substr(mark);
  if (encoding == "windows-1252") return decode_windows_1252(rest);
  if (encoding == "x-user-defined") return decode_x_user_defined(rest);
  // The replacement encoding stands for labels that are unsafe to decode at all.
  if (encoding == "replacement") return "\xEF\xBF\xBD";
  const char* converter = icu_name(encoding);
  return decode_with_icu(rest, converter != nullptr ? converter : std::string(encoding).c_str());
}

}  // namespace nuvra::net
