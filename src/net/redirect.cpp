/*
 * Decides whether a hop's response redirects and where, then rewrites the request state for the
 * next hop. redirect_target only reads; follow_redirect changes the method, body, headers, URL and
 * count in place.
 */
#include "net/redirect.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

// Names are compared exactly, so header names must already be lower-case.
constexpr std::array<std::string_view, 4> REDIRECT_BODY_HEADERS = {
    "content-type", "content-encoding", "content-language", "content-location"};
constexpr std::array<std::string_view, 2> REDIRECT_CREDENTIAL_HEADERS = {"authorization", "cookie"};

bool is_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

template <std::size_t N>
void remove_headers(HeaderList& headers, const std::array<std::string_view, N>& names) {
  std::erase_if(headers, [&](const auto& field) {
    return std::find(names.begin(), names.end(), field.first) != names.end();
  });
}

}  // namespace

bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

Result<std::optional<url::Url>> redirect_target(const url::Url& current, std::uint16_t status,
                                                const HeaderList& response_headers) {
  if (!is_redirect_status(status)) return std::optional<url::Url>();
  auto location = std::find_if(response_headers.begin(), response_headers.end(),
                               [](const auto& field) { return field.first == "location"; });
  if (location == response_headers.end()) return std::optional<url::Url>();
  const std::string& value = location->second;
  // Only tab and printable ASCII are allowed; any byte 0x80 or above, as in UTF-8 text, is
  // rejected.
  bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (!visible) return Error{std::string(SEND_BAD_REDIRECT)};
  // Relative references resolve against the current URL; the scheme is not checked here but on the
  // guard's next pass.
  auto target = url::parse_url(value, &current);
  if (!target) return Error{std::string(SEND_BAD_REDIRECT)};
  return std::optional<url::Url>(std::move(*target));
}

Status follow_redirect(RequestState& state, std::uint16_t status, url::Url target) {
  // Checked before any change, so a refused redirect leaves the state untouched.
  if (state.redirect_count >= MAX_REDIRECTS) return Error{std::string(SEND_TOO_MANY_REDIRECTS)};
  bool becomes_get = ((status == 301 || status == 302) && state.method == "POST") ||
                     (status == 303 && state.method != "GET" && state.method != "HEAD");
  if (becomes_get) {
    state.method = "GET";
    state.body.reset();
    remove_headers(state.headers, REDIRECT_BODY_HEADERS);
  }
  // Compared with the URL being left, so credentials removed once stay removed even when a later
  // redirect returns to the first origin.
  if (!same_origin(state.url, target)) remove_headers(state.headers, REDIRECT_CREDENTIAL_HEADERS);
  state.url = std::move(target);
  ++state.redirect_count;
  return Ok{};
}

}  // namespace nuvra::net
