/*
 * Builds the download-site URL prefix and checks a URL against it by a plain byte-prefix
 * comparison.
 */
#include "update/origin.h"

namespace nuvra::update {

std::string update_url_prefix(std::string_view site_host) {
  return "https://" + std::string(site_host) + "/download/";
}

bool passes_origin_rule(std::string_view url, std::string_view prefix) {
  return url.starts_with(prefix);
}

}  // namespace nuvra::update
