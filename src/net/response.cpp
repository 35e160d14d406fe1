/*
 * Turns the final response into the page's record. read_response_body rejects an over-long
 * announced length (except for HEAD), reads at most one byte past the limit and maps read failures
 * to texts. build_fetch_response then decodes the body by the Content-Type charset, falling back
 * to UTF-8, and filters the headers.
 */
#include "net/response.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "net/charset.h"
#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

// Any byte of 0x80 or above fails, so a value with non-ASCII bytes is rejected whatever its
// encoding.
bool is_visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

}  // namespace

HeaderList filter_response_headers(const HeaderList& headers) {
  // Indexed by name, so that a hostile head with tens of thousands of names stays cheap.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (const auto& [name, value] : headers) {
    // A new name gets the next group index and a repeated one finds its existing group, so b, a, b
    // yields the groups b: [1, 2] and a.
    auto [slot, added] = group_of.try_emplace(name, groups.size());
    if (added) groups.emplace_back(name, std::vector<std::string_view>());
    groups[slot->second].second.push_back(value);
  }
  HeaderList out;
  out.reserve(headers.size());
  for (const auto& [name, values] : groups) {
    // Names are compared exactly, which relies on the lower-case names the response head provides.
    if (name == "set-cookie" || name == "set-cookie2") continue;
    for (auto value : values) {
      out.emplace_back(name, is_visible_ascii_or_tab(value) ? value : std::string_view());
    }
  }
  return out;
}

std::optional<std::string> charset_label(const HeaderList& headers) {
  auto content_type = std::find_if(headers.begin(), headers.end(),
                                   [](const auto& field) { return field.first == "content-type"; });
  if (content_type == headers.end() || !is_visible_ascii_or_tab(content_type->second)) {
    return std::nullopt;
  }
  std::string_view value = content_type->second;
  std::size_t semicolon = value.find(';');
  // The first piece is the media type and never a parameter.
  while (semicolon != std::string_view::npos) {
    // Starting after the first semicolon skips the media type, so a bare charset=windows-1251 with
    // no semicolon yields nothing.
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view piece = value.substr(0, semicolon);
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignore_ascii_case(trim_ascii_white_space(piece.substr(0, equals)), "charset"))
      continue;
    // Quotes are stripped repeatedly from both ends, so ""latin1" gives latin1. An empty label is
    // still returned and ends the search.
    std::string_view label = trim_ascii_white_space(piece.substr(equals + 1));
    while (!label.empty() && label.front() == '"') label.remove_prefix(1);
    while (!label.empty() && label.back() == '"') label.remove_suffix(1);
    return std::string(label);
  }
  return std::nullopt;
}

HttpFetchResponse build_fetch_response(std::uint16_t status, const HeaderList& headers,
                                       std::string body) {
  encoding::Encoding fallback = encoding::Encoding::utf_8;
  if (auto label = charset_label(headers)) {
    if (auto known = encoding_for_label(*label)) fallback = *known;
  }
  return HttpFetchResponse{status, filter_response_headers(headers),
                           encoding::decode(std::move(body), fallback)};
}

Result<HttpFetchResponse> read_response_body(GeneralResponse& response, std::string_view method) {
  // A HEAD response announces the length of a body it does not send, so only other methods are
  // refused on the announced length.
  if (method != "HEAD") {
    auto announced = response.announced_length();
    if (announced && *announced > MAX_RESPONSE_BYTES) return Error{std::string(BODY_TOO_LARGE)};
  }
  auto body = response.read_body(MAX_RESPONSE_BYTES);
  if (!body) {
    if (body.error().timeout) return Error{std::string(BODY_TIMEOUT)};
    return Error{std::string(PHASE_BODY) + describe_request_error(body.error())};
  }
  // read_body returns limit + 1 bytes when the body is longer, which catches bodies with no
  // announced length or a wrong one.
  if (body->size() > MAX_RESPONSE_BYTES) return Error{std::string(BODY_TOO_LARGE)};
  return build_fetch_response(response.status(), response.headers(), std::move(*body));
}

}  // namespace nuvra::net
