/*
 * Checks an ApiRequest and turns it into a RequestPlan. The host without its trailing dots becomes
 * the server name, and the Host value adds the port when it is not 443. Method, target and headers
 * must pass the HTTP syntax checks, and the Host and Accept defaults are filled in around the
 * caller's headers.
 */
#include "pin/request_plan.h"

#include <algorithm>

#include "base/http_syntax.h"
#include "pin/error_texts.h"

namespace nuvra::pin {
namespace {

constexpr std::uint16_t HTTPS_DEFAULT_PORT = 443;

// The Host value must be plain visible ASCII.
bool is_host_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t';
  });
}

// origin-form: "/" then visible ASCII; no fragment.
bool is_origin_form_target(std::string_view target) {
  return !target.empty() && target.front() == '/' &&
         std::all_of(target.begin(), target.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           // Space and '#' are refused, so a target cannot carry a fragment or an unencoded space.
           return byte > 0x20 && byte < 0x7F && c != '#';
         });
}

std::optional<std::string_view> body_to_send(std::string_view method, std::string_view body) {
  // A nonempty body is always sent, and POST, PUT and PATCH send even an empty one. GET with ""
  // gives nullopt, so no body is sent.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") return body;
  return std::nullopt;
}

}  // namespace

Result<RequestPlan> plan_request(const ApiRequest& request) {
  if (request.host.empty()) return Error{std::string(REFUSED_NO_HOST)};
  std::string_view server_name = request.host;
  while (!server_name.empty() && server_name.back() == '.') server_name.remove_suffix(1);
  if (server_name.empty()) return Error{std::string(REFUSED_URL_INVALID)};

  std::string host_value(server_name);
  // Port 8443 gives a Host value of "name:8443"; port 443 is left out.
  if (request.port != HTTPS_DEFAULT_PORT) host_value += ":" + std::to_string(request.port);
  if (!is_host_value(host_value)) return Error{std::string(REFUSED_URL_INVALID)};

  const Error invalid{std::string(REFUSED_REQUEST_INVALID)};
  if (!is_http_token(request.method) || !is_origin_form_target(request.target)) return invalid;
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name) || !is_http_field_value(value)) return invalid;
  }

  RequestPlan plan{
      .method = request.method,
      .server_name = std::string(server_name),
      .target = request.target,
      .headers = {},
      .body = body_to_send(request.method, request.body),
  };
  // The caller's values for a name replace every header of that name set before them.
  if (!has_header(request.headers, "Host")) plan.headers.emplace_back("Host", host_value);
  plan.headers.insert(plan.headers.end(), request.headers.begin(), request.headers.end());
  if (!has_header(plan.headers, "Accept")) {
    plan.headers.emplace_back("Accept", std::string(DEFAULT_ACCEPT_HEADER));
  }
  return plan;
}

}  // namespace nuvra::pin
