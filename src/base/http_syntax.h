// The HTTP grammar's small rules (RFC 9110) and the header list every HTTP client of the
// program speaks in.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace nuvra {

constexpr bool is_http_token_char(char c) {
  return is_ascii_alphanumeric(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A token (method, header name): non-empty, only tchar.
constexpr bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_http_token_char);
}

// A field value may hold visible characters, blanks, tabs and bytes from 0x80 up, but no
// control character that could end or split the header line.
constexpr bool is_http_field_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// Optional white space (OWS): the blanks and tabs around a field value.
constexpr std::string_view trim_http_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Header fields in order, as (name, value); a name may occur more than once.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Whether a field of this name is in the list. Field names are case-insensitive.
inline bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& field) {
    return equals_ignore_ascii_case(field.first, name);
  });
}

}  // namespace nuvra
