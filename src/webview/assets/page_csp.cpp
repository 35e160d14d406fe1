/*
 * Builds the window's content-security policy as one string of directives joined by "; "; page_csp
 * builds it once, from the build's hosts, on its first call.
 */
#include "webview/assets/page_csp.h"

#include "build_settings.h"

namespace nuvra::webview {

std::string make_page_csp(std::string_view api_host, std::string_view site_host) {
  std::string csp;
  auto add = [&csp](std::string_view directive) {
    if (!csp.empty()) csp += "; ";
    csp += directive;
  };
  add("default-src 'self'");
  add("script-src 'self' ");
  csp += START_SCRIPT_HASH_SOURCE;
  add("worker-src 'self' blob:");
  add("style-src 'self' 'unsafe-inline'");
  add("img-src 'self' data: blob: https: http:");
  add("media-src 'self' blob: https: http:");
  add("connect-src 'self' https://");
  csp.append(api_host).append(" https: http:");
  add("font-src 'self' data:");
  add("frame-src https://");
  csp += site_host;
  add("object-src 'none'");
  add("base-uri 'none'");
  add("form-action 'none'");
  return csp;
}

std::string_view page_csp() {
  static const std::string csp = make_page_csp(settings::API_HOST, settings::SITE_HOST);
  return csp;
}

}  // namespace nuvra::webview
