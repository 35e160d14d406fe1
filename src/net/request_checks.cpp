/*
 * Checks a page's fetch request in a fixed order (URL length, URL parse, method, header count,
 * running header bytes, each header's name and value, body size) and returns the refusal text of
 * the first check that fails. On success the parsed URL, the normalized method, the kept headers
 * and the body move into a RequestState whose redirect count starts at 0 and whose deadline is an
 * absolute time.
 */
#include "net/request_checks.h"

#include <algorithm>

#include "base/http_syntax.h"
#include "base/text.h"
#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

Error refuse(std::string_view text) { return Error{std::string(text)}; }

}  // namespace

std::optional<std::string> normalize_method(std::string_view method) {
  std::string normalized(trim_unicode_white_space(method));
  for (char& c : normalized) c = ascii_upper(c);
  if (std::find(ALLOWED_METHODS.begin(), ALLOWED_METHODS.end(), normalized) ==
      ALLOWED_METHODS.end()) {
    return std::nullopt;
  }
  return normalized;
}

Result<RequestState> check_request(HttpFetchRequest request,
                                   std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds deadline) {
  // The length is tested on the raw text before parsing, so even an unparseable over-long string
  // gets this error.
  if (request.url.size() > MAX_URL_BYTES) return refuse(REFUSED_URL_TOO_LONG);
  auto url = url::parse_url(request.url);
  if (!url) return refuse(REFUSED_URL_INVALID);

  auto method = normalize_method(request.method.value_or("GET"));
  if (!method) return refuse(REFUSED_METHOD);

  HeaderList given = request.headers ? std::move(*request.headers) : HeaderList{};
  if (given.size() > MAX_HEADERS) return refuse(REFUSED_TOO_MANY_HEADERS);
  HeaderList kept;
  std::size_t header_bytes = 0;
  for (auto& [raw_name, value] : given) {
    // Bytes are counted from the raw pair before trimming or dropping, so dropped headers still
    // use up the budget.
    header_bytes += raw_name.size() + value.size();
    if (header_bytes > MAX_HEADER_BYTES) return refuse(REFUSED_HEADERS_TOO_LARGE);
    std::string name(trim_unicode_white_space(raw_name));
    if (!is_http_token(name)) return refuse(REFUSED_HEADER_NAME);
    lower_ascii_in_place(name);
    // The name has already passed the token check, so a dropped name must still be a valid token,
    // while its value is never examined.
    if (std::find(DROPPED_REQUEST_HEADERS.begin(), DROPPED_REQUEST_HEADERS.end(), name) !=
        DROPPED_REQUEST_HEADERS.end()) {
      continue;
    }
    if (!is_http_field_value(value)) return refuse(REFUSED_HEADER_VALUE);
    kept.emplace_back(std::move(name), std::move(value));
  }

  if (request.body && request.body->size() > MAX_REQUEST_BODY_BYTES) {
    return refuse(REFUSED_BODY_TOO_LARGE);
  }
  return RequestState{
      std::move(*url), std::move(*method), std::move(kept), std::move(request.body), 0,
      now + deadline};
}

}  // namespace nuvra::net
