/*
 * Picks a media type in three steps. An .svg request name wins outright. Next comes a signature
 * sniffed from the content, unless it is empty or text/plain. Last is an exact, case-sensitive
 * match of the path's final extension against a small table, defaulting to text/html.
 */
#include "webview/assets/content_type.h"

#include <array>

#include "webview/assets/file_signature.h"

namespace nuvra::webview {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view media_type;
};

constexpr std::array EXTENSION_TYPES = std::to_array<ExtensionType>({
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
});

std::string_view type_by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // With no dot the whole path is compared, so "live" finds nothing. A dot in a folder name gives
  // "dir.v2/js" the extension "v2/js", also unmatched.
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const ExtensionType& entry : EXTENSION_TYPES) {
    if (entry.extension == extension) return entry.media_type;
  }
  return "text/html";
}

}  // namespace

std::string_view content_type_for(std::string_view request_path,
                                  std::span<const std::uint8_t> content) {
  if (request_path.ends_with(".svg")) return "image/svg+xml";
  const std::string_view sniffed = sniff_file_signature(content);
  if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  return type_by_extension(request_path);
}

}  // namespace nuvra::webview
