/*
 * Builds the detail texts for client failures and scrubs URLs from them: a failure's flags pick a
 * fixed word, libcurl's cause is appended, and every result passes through the redaction, which
 * replaces each URL and then cuts to a code-point limit.
 */
#include "net/client_error.h"

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

namespace nuvra::net {
namespace {

constexpr std::size_t MAX_DETAIL_CODE_POINTS = 300;

// Only the haystack is lowered, so the needle must already be in lower case; returns the first
// offset where it matches.
std::optional<std::size_t> find_ignore_case(std::string_view haystack, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size() && match; ++j) {
      match = ascii_lower(haystack[i + j]) == needle[j];
    }
    if (match) return i;
  }
  return std::nullopt;
}

std::string_view detail_word(const ClientError& error) {
  using Kind = ClientError::Kind;
  // Order matters: a builder failure wins over the connect flag, and a connect failure wins over
  // the body kind, so a body error with the flag set reads as a connection failure.
  if (error.kind == Kind::builder) return "pedido inválido";
  if (error.connect_failure) return "falha de conexão";
  if (error.kind == Kind::body) return "falha no corpo";
  return "falha no envio";
}

}  // namespace

std::string describe_request_error(const ClientError& error) {
  if (error.timeout) return "tempo esgotado (timeout)";
  std::string text(detail_word(error));
  if (!error.cause.empty()) text += ": " + error.cause;
  return redact_error_text(text);
}

std::string redact_error_text(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  for (;;) {
    auto http = find_ignore_case(rest, "http://");
    auto https = find_ignore_case(rest, "https://");
    std::optional<std::size_t> start = http;
    if (!start || (https && *https < *start)) start = https;
    if (!start) {
      out += rest;
      break;
    }
    out += rest.substr(0, *start);
    out += "<url>";
    std::size_t end = *start;
    while (end < rest.size()) {
      const Utf8Sequence next = decode_utf8_sequence(rest.substr(end));
      if (next.well_formed && is_unicode_white_space(next.code_point)) break;
      end += next.length;
    }
    rest.remove_prefix(end);
  }
  std::size_t cut = 0;
  for (std::size_t count = 0; cut < out.size() && count < MAX_DETAIL_CODE_POINTS; ++count) {
    cut += decode_utf8_sequence(std::string_view(out).substr(cut)).length;
  }
  out.resize(cut);
  return out;
}

}  // namespace nuvra::net
