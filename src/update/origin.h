// The download-origin rule: an update is fetched only from the service's download site.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::update {

// "https://", the download site's host, "/download/".
std::string update_url_prefix(std::string_view site_host);

// `url` (normalised by the URL parser) begins with `prefix`, byte for byte.
bool passes_origin_rule(std::string_view url, std::string_view prefix);

}  // namespace nuvra::update
