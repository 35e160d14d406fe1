#include "net/http_fetch.h"

#include "net/guard.h"

namespace nuvra::net {
namespace {

constexpr const char* kCommand = "http_fetch";

Error invalid_args(std::string_view key, const std::string& reason) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + kCommand + "`: " + reason};
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

}  // namespace

Result<HttpFetchRequest> read_http_fetch_args(const nlohmann::json& args) {
  HttpFetchRequest request;
  if (!args.is_object()) return invalid_args("url", invalid_type(args, "a map of arguments"));
  auto url = args.find("url");
  if (url == args.end()) {
    return invalid_args("url", std::string("command ") + kCommand + " missing required key url");
  }
  if (!url->is_string()) return invalid_args("url", invalid_type(*url, "a string"));
  request.url = url->get<std::string>();

  if (auto method = args.find("method"); method != args.end() && !method->is_null()) {
    if (!method->is_string()) return invalid_args("method", invalid_type(*method, "a string"));
    request.method = method->get<std::string>();
  }
  if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_array()) return invalid_args("headers", invalid_type(*headers, "a sequence"));
    HeaderList pairs;
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid_args("headers", invalid_type(pair, "a tuple of two strings"));
      }
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    request.headers = std::move(pairs);
  }
  if (auto body = args.find("body"); body != args.end() && !body->is_null()) {
    if (!body->is_string()) return invalid_args("body", invalid_type(*body, "a string"));
    request.body = body->get<std::string>();
  }
  return request;
}

nlohmann::ordered_json to_json(const HttpFetchResponse& response) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [name, value] : response.headers) headers.push_back({name, value});
  nlohmann::ordered_json answer;
  answer["status"] = response.status;
  answer["headers"] = std::move(headers);
  answer["body"] = response.body;
  return answer;
}

Result<nlohmann::ordered_json> http_fetch_blocking(const HttpFetchRequest& request) {
  auto response = guarded_fetch(request);
  if (!response) return std::move(response).take_error();
  return to_json(*response);
}

}  // namespace nuvra::net
