/*
 * Guesses a media type from a file's first bytes. sniff_file_signature views the bytes as text and
 * walks SIGNATURES in order, returning the type of the first entry whose one or two byte runs are
 * both present at their offsets. Only when no entry matches does sniff_markup look past leading
 * white space for an HTML opening tag or an XML declaration. The returned views point at string
 * literals, so they outlive the call.
 */
#include "webview/assets/file_signature.h"

#include <array>
#include <cstddef>

#include "base/text.h"

namespace nuvra::webview {
namespace {

using namespace std::string_view_literals;

// A run of bytes expected at a fixed offset; the default, offset 0 with no bytes, matches any
// content, which is how single-run signatures leave `second` unset.
struct BytesAt {
  std::size_t offset = 0;
  std::string_view bytes;
};

// A signature is one or two byte runs at fixed offsets (containers such as RIFF and ISO
// media name their format a few bytes in).
struct Signature {
  std::string_view media_type;
  BytesAt first;
  BytesAt second;
};

// Order matters: the first entry that matches wins, so entries sharing a first run, such as the
// three that start with "RIFF", are told apart only by their second run.
constexpr std::array SIGNATURES = std::to_array<Signature>({
    {"image/png", {0, "\x89PNG\r\n\x1a\n"sv}},
    {"image/jpeg", {0, "\xff\xd8\xff"sv}},
    {"image/gif", {0, "GIF87a"sv}},
    {"image/gif", {0, "GIF89a"sv}},
    {"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"image/avif", {4, "ftypavif"sv}},
    {"image/bmp", {0, "BM"sv}, {6, "\0\0\0\0"sv}},
    {"image/vnd.microsoft.icon", {0, "\0\0\1\0"sv}},
    {"image/tiff", {0, "II*\0"sv}},
    {"image/tiff", {0, "MM\0*"sv}},
    {"application/font-sfnt", {0, "\0\1\0\0\0"sv}},
    {"application/font-sfnt", {0, "OTTO"sv}},
    {"font/woff", {0, "wOFF"sv}},
    {"font/woff2", {0, "wOF2"sv}},
    {"audio/mpeg", {0, "ID3"sv}},
    {"audio/mpeg", {0, "\xff\xfb"sv}},
    {"audio/ogg", {0, "OggS"sv}},
    {"audio/x-flac", {0, "fLaC"sv}},
    {"audio/x-wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"audio/midi", {0, "MThd"sv}},
    {"audio/mp4", {4, "ftypM4A "sv}},
    {"video/mp4", {4, "ftypisom"sv}},
    {"video/mp4", {4, "ftypmp41"sv}},
    {"video/mp4", {4, "ftypmp42"sv}},
    {"video/quicktime", {4, "ftypqt  "sv}},
    {"video/webm", {0, "\x1a\x45\xdf\xa3"sv}},
    {"video/x-msvideo", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"video/x-flv", {0, "FLV\x01"sv}},
    {"application/zip", {0, "PK\x03\x04"sv}},
    {"application/gzip", {0, "\x1f\x8b"sv}},
    {"application/x-bzip2", {0, "BZh"sv}},
    {"application/x-xz",
     {0,
      "\xfd"
      "7zXZ\0"sv}},
    {"application/x-7z-compressed", {0, "7z\xbc\xaf\x27\x1c"sv}},
    {"application/vnd.rar", {0, "Rar!\x1a\x07"sv}},
    {"application/zstd", {0, "\x28\xb5\x2f\xfd"sv}},
    {"application/x-tar", {257, "ustar"sv}},
    {"application/wasm", {0, "\0asm"sv}},
    {"application/pdf", {0, "%PDF-"sv}},
    {"application/rtf", {0, R"({\rtf)"sv}},
    {"application/postscript", {0, "%!PS"sv}},
    {"application/x-ole-storage", {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}},
    {"application/x-executable",
     {0,
      "\x7f"
      "ELF"sv}},
    {"application/vnd.microsoft.portable-executable", {0, "MZ"sv}},
    {"application/x-mach-binary", {0, "\xcf\xfa\xed\xfe"sv}},
    {"application/x-mach-binary", {0, "\xce\xfa\xed\xfe"sv}},
    {"text/x-shellscript", {0, "#!"sv}},
    {"text/plain", {0, "\xef\xbb\xbf"sv}},
    {"text/plain", {0, "\xfe\xff"sv}},
    {"text/plain", {0, "\xff\xfe"sv}},
});

// Tags that mark HTML when they open the text after white space, as browsers sniff it.
constexpr std::array HTML_OPENERS = std::to_array<std::string_view>({
    "<!DOCTYPE HTML",
    "<HTML",
    "<HEAD",
    "<SCRIPT",
    "<IFRAME",
    "<H1",
    "<DIV",
    "<FONT",
    "<TABLE",
    "<A",
    "<STYLE",
    "<TITLE",
    "<B",
    "<BODY",
    "<BR",
    "<P",
    "<!--",
});

// False when the content ends before the offset; content of exactly `offset` bytes leaves an empty
// tail, which matches only an empty run. For the tar entry, a 300-byte file is checked at bytes
// 257 to 261.
bool has_bytes_at(std::string_view content, const BytesAt& run) {
  return content.size() >= run.offset && content.substr(run.offset).starts_with(run.bytes);
}

// Upper-cases each content byte before comparing, so the table's upper-case prefixes match "<html"
// as well as "<HTML".
bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

bool is_html_tag_end(char c) { return c == ' ' || c == '>'; }

// The tag must be followed by a space or '>': "<BODY>" fails the "<B" entry because 'O' follows,
// then matches "<BODY"; "<Bx" matches nothing, and text ending right after a tag name does not
// count.
std::string_view sniff_markup(std::string_view content) {
  const std::size_t start = content.find_first_not_of(" \t\n\r\f");
  if (start == std::string_view::npos) return {};
  const std::string_view text = content.substr(start);
  for (std::string_view opener : HTML_OPENERS) {
    if (starts_with_ignoring_case(text, opener) && text.size() > opener.size() &&
        is_html_tag_end(text[opener.size()])) {
      return "text/html";
    }
  }
  // The XML declaration only matches in this exact case, with no case folding.
  if (text.starts_with("<?xml")) return "text/xml";
  return {};
}

}  // namespace

std::string_view sniff_file_signature(std::span<const std::uint8_t> content) {
  const std::string_view bytes(reinterpret_cast<const char*>(content.data()), content.size());
  for (const Signature& signature : SIGNATURES) {
    if (has_bytes_at(bytes, signature.first) && has_bytes_at(bytes, signature.second)) {
      return signature.media_type;
    }
  }
  return sniff_markup(bytes);
}

}  // namespace nuvra::webview
