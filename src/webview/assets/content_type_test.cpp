/*
 * Checks content_type_for's precedence with table-driven cases: an .svg name, then a sniffed
 * signature, then the request path's extension. It also covers signatures that fall just short and
 * the text/plain sniff that defers to the extension.
 */
#include "webview/assets/content_type.h"

#include <gtest/gtest.h>

#include <string>

#include "webview/assets/file_signature.h"

namespace nuvra::webview {
namespace {

// Built from a string_view, so embedded NULs count only when the view carries an explicit length,
// as the sv literals and std::string values do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An eight-byte header ("RIFF" plus a four-byte size) followed by the form type and a chunk tag.
// "WEBP" and "WAVE" select the two expected types.
std::string riff(std::string_view form) {
  return std::string("RIFF\x10\0\0\0", 8) + std::string(form) + "VP8 ";
}

TEST(ContentType, SvgNameThenSignatureThenExtension) {
  using namespace std::literals;
  const std::string webp = riff("WEBP");
  const std::string wav = riff("WAVE");
  // 257 zero bytes put "ustar" at the offset where a tar header keeps its magic. The literal is
  // split so "\0" is not read together with the following digits as one octal escape, and the s
  // suffix keeps the NUL in the string.
  const std::string tar = std::string(257, '\0') +
                          "ustar\0"
                          "00"s;
  struct Case {
    std::string_view path;
    std::string_view content;
    std::string_view type;
  };
  // Several literals are split after a hex escape because the next character (E, f, b) is itself a
  // hex digit and would otherwise join the escape.
  const Case cases[] = {
      // What the interface export contains.
      {"index.html", "<!DOCTYPE html><html lang=\"pt-BR\">", "text/html"},
      {"(tabs)/live", "<!DOCTYPE html>", "text/html"},
      {"_expo/static/js/web/entry-0123.js", "var __BUNDLE_START_TIME__=1;", "text/javascript"},
      {"_expo/.routes.json", "{\"redirects\":[]}", "application/json"},
      {"assets/x.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
      {"assets/nuvra-loop.0a.webp", webp, "image/webp"},
      {"assets/Sora_300Light.ab.ttf", "\0\1\0\0\0\x10\0\x80"sv, "application/font-sfnt"},
      {"favicon.ico", "\0\0\1\0\1\0\x20\x20"sv, "image/vnd.microsoft.icon"},
      // The name decides SVG before any content sniffing.
      {"icons/a.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"icons/a.svg", "\x89PNG\r\n\x1a\n"sv, "image/svg+xml"},
      // A signature beats the extension.
      {"fake.js", "\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"page.txt", "  \n<html>", "text/html"},
      {"page.txt", "<!-- c -->", "text/html"},
      {"feed.json", "<?xml version=\"1.0\"?>", "text/xml"},
      {"run.js", "#!/bin/sh\n", "text/x-shellscript"},
      {"x.bin", wav, "audio/x-wav"},
      {"x.bin", tar, "application/x-tar"},
      {"x.bin", "%PDF-1.7", "application/pdf"},
      {"x.bin", "{\\rtf1\\ansi", "application/rtf"},
      {"x.bin",
       "\x7f"
       "ELF\2\1"sv,
       "application/x-executable"},
      {"x.bin", "PK\x03\x04"sv, "application/zip"},
      {"x.bin", "wOF2", "font/woff2"},
      {"clip",
       "\0\0\0\x18"
       "ftypisom"sv,
       "video/mp4"},
      // A text/plain sniff (byte order mark) leaves the decision to the extension.
      {"style.css",
       "\xef\xbb\xbf"
       "body{}"sv,
       "text/css"},
      {"notes", "\xef\xbb\xbfhello"sv, "text/html"},
      // Partial or near-miss signatures do not match.
      {"a.js", "\x89PN", "text/javascript"},
      {"a.js", "RIFF\0\0\0\0WEBX"sv, "text/javascript"},
      {"a.js", "<htmlx>", "text/javascript"},
      {"a.js", "<html", "text/javascript"},
      {"a.json", "", "application/json"},
      // Extension table, taken from the request path's last ".".
      {"a.less", "x", "text/css"},
      {"a.sass", "x", "text/css"},
      {"a.styl", "x", "text/css"},
      {"a.csv", "x", "text/csv"},
      {"a.mjs", "x", "text/javascript"},
      {"a.jsonld", "x", "application/ld+json"},
      {"a.mp4", "x", "video/mp4"},
      {"a.bin", "x", "application/octet-stream"},
      {"a.rtf", "x", "application/rtf"},
      {"a.txt", "x", "text/plain"},
      {"a.woff", "x", "text/html"},
      {"a.JS", "x", "text/html"},
      {"live", "x", "text/html"},
      {"dir.v2/js", "x", "text/html"},
      {"a.tar.js", "x", "text/javascript"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path, bytes_of(c.content)), c.type) << "path " << c.path;
  }
}

// The first literal converts through strlen, so its final NUL is dropped and three bytes are
// sniffed. Ordinary text gives an empty result, which content_type_for treats as no signature.
TEST(FileSignature, ByteOrderMarkSniffsAsPlainText) {
  EXPECT_EQ(sniff_file_signature(bytes_of("\xff\xfeh\0")), "text/plain");
  EXPECT_EQ(sniff_file_signature(bytes_of("plain words")), "");
}

}  // namespace
}  // namespace nuvra::webview
