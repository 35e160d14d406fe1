// The HTTP grammar's small rules (RFC 9110), for the two clients that build requests.
#pragma once

#include <algorithm>
#include <string_view>

namespace nuvra {

constexpr bool is_http_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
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

}  // namespace nuvra
