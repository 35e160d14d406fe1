/*
 * Answers WebKit's requests for the application's scheme. register_asset_scheme installs
 * handle_request with the AssetScheme's address as user data. Each request is mapped to a path
 * with app_request_path and served by serve_asset. The request then ends either with a failure
 * (fail) or with a built response (answer). The AssetScheme is read through that address on every
 * request and is never copied or freed here, so it must stay alive as long as the context.
 */
#include "webview/linux/asset_scheme.h"

#include <strings.h>

#include <string>
#include <vector>

#include "webview/app_origin.h"

namespace nuvra::webview {
namespace {

// Ends the request as failed with a G_IO_ERROR_FAILED error whose message is `text`. The GError is
// created here and released here after the finish call.
void fail(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, ServedAsset served) {
  // Read before the move on the next line, which empties served.body.
  const auto length = static_cast<gint64>(served.body.size());
  // The body moves to the heap so GBytes can point into it without a copy. The free function
  // deletes the vector once the last reference to the bytes is dropped, which can be long after
  // answer returns because the stream keeps one.
  auto* body = new std::vector<std::uint8_t>(std::move(served.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so this one is dropped and the stream decides
  // when the vector is freed.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  // The response now keeps the stream; this function's reference is released.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Matched without regard to case, so "content-type" or "CONTENT-TYPE" also set the response's
    // own MIME type, besides appearing among the headers.
    if (strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Runs for each request on the scheme, with `data` being the AssetScheme passed at registration.
void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const AssetScheme*>(data);
  std::optional<std::string> path = app_request_path(webkit_uri_scheme_request_get_uri(request));
  // A URI that app_request_path does not accept ends in an error, not in a served page.
  if (!path) {
    fail(request, "not an address of the application");
    return;
  }
  // The answer is built for APP_ORIGIN with the page's CSP; any error text from serve_asset
  // becomes the request's failure message.
  Result<ServedAsset> served = serve_asset(*scheme.assets, *path, APP_ORIGIN, scheme.page_csp);
  if (!served) {
    fail(request, served.error());
    return;
  }
  answer(request, std::move(served).value());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme) {
  // Copied into a std::string so c_str() yields a NUL-terminated name for the C calls below.
  const std::string name(APP_SCHEME);
  // The const_cast only fits the gpointer user-data slot: handle_request reads the scheme as
  // const. The null destroy notify means WebKit never frees it.
  webkit_web_context_register_uri_scheme(context, name.c_str(), handle_request,
                                         const_cast<AssetScheme*>(&scheme), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page gets a secure context (Web Crypto, storage). CORS-enabled: the page
  // may fetch its own assets, which the answers allow for the application's origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace nuvra::webview
