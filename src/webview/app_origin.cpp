/*
 * Builds page addresses under the application's origin, and in the other direction takes the path
 * out of a request URI only when that URI belongs to the origin.
 */
#include "webview/app_origin.h"

namespace nuvra::webview {

std::string app_page_url(std::string_view page) {
  if (page.starts_with('/')) page.remove_prefix(1);
  constexpr std::string_view INDEX = "index.html";
  // "(tabs)/index.html" becomes "(tabs)/", but "notindex.html" does not end with "/index.html" and
  // is kept whole.
  if (page == INDEX || page.ends_with(std::string("/").append(INDEX))) {
    page.remove_suffix(INDEX.size());
  }
  std::string url(APP_ORIGIN);
  url += '/';
  url += page;
  return url;
}

std::optional<std::string> app_request_path(std::string_view uri) {
  if (!uri.starts_with(APP_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(APP_ORIGIN.size());
  // "nuvra://application/" shares the prefix but is another origin.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

}  // namespace nuvra::webview
