/*
 * Turns a guarded fetch into the host command's JSON answer, or passes its error text through
 * unchanged.
 */
#include "net/http_fetch.h"

#include "net/guarded_fetch.h"

namespace nuvra::net {

nlohmann::ordered_json to_json(HttpFetchResponse response) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  // Each header becomes a two-element array, keeping order and duplicates.
  for (const auto& [name, value] : response.headers) headers.push_back({name, value});
  nlohmann::ordered_json answer;
  answer["status"] = response.status;
  answer["headers"] = std::move(headers);
  answer["body"] = std::move(response.body);
  return answer;
}

Result<nlohmann::ordered_json> http_fetch_blocking(const HttpFetchRequest& request) {
  NUVRA_ASSIGN_OR_RETURN(auto response, guarded_fetch(request));
  return to_json(std::move(response));
}

}  // namespace nuvra::net
