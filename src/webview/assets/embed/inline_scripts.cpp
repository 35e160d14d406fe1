/*
 * Extracts the text of every inline script element from an HTML document with a small tokenizer.
 * inline_script_texts scans for "<", skips comments, end tags and declarations, and reads start
 * tags with read_opening_tag. For raw-text elements it jumps to the matching end tag via
 * find_end_tag, so markup-like text inside them is ignored. Only script elements without a src
 * attribute contribute, and the returned views point into the input, which must outlive them.
 */
#include "webview/assets/embed/inline_scripts.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"

namespace nuvra::webview::embed {
namespace {

constexpr std::string_view WHITESPACE = " \t\n\r\f";

// Elements whose content is text up to their own end tag, never markup.
constexpr std::array<std::string_view, 8> RAW_TEXT_ELEMENTS = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};

bool is_space(char c) { return WHITESPACE.find(c) != std::string_view::npos; }

struct OpeningTag {
  std::string name;  // lower case
  bool has_src = false;
  std::size_t end = std::string_view::npos;  // just past the closing ">"; npos if unclosed
};

// Reads a start tag whose "<" is at `start` and whose name begins right after it.
OpeningTag read_opening_tag(std::string_view html, std::size_t start) {
  OpeningTag tag;
  std::size_t i = start + 1;
  // The name stops at whitespace, "/" or ">", and min turns a not-found into the end of the
  // document.
  const std::size_t name_end = std::min(html.find_first_of(" \t\n\r\f/>", i), html.size());
  tag.name = to_ascii_lower(html.substr(i, name_end - i));
  i = name_end;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (is_space(c) || c == '/') {
      ++i;
      continue;
    }
    const std::size_t attr_end = std::min(html.find_first_of(" \t\n\r\f/>=", i + 1), html.size());
    // Only an attribute named exactly src, in any case, counts; "data-src" does not.
    if (to_ascii_lower(html.substr(i, attr_end - i)) == "src") tag.has_src = true;
    i = std::min(html.find_first_not_of(WHITESPACE, attr_end), html.size());
    if (i < html.size() && html[i] == '=') {
      i = std::min(html.find_first_not_of(WHITESPACE, i + 1), html.size());
      // Quoted values are skipped whole, so a ">" inside quotes does not end the tag. An unclosed
      // quote runs to the end and leaves the tag unclosed.
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const std::size_t close = html.find(html[i], i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        i = std::min(html.find_first_of(" \t\n\r\f>", i), html.size());
      }
    }
  }
  return tag;
}

// Position of the "</name" that closes a raw-text element, or the end of the document.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  // Matches case-insensitively and needs whitespace, "/", ">" or the document end right after the
  // name, so "</scripts>" does not close a script.
  for (std::size_t i = html.find("</", from); i != std::string_view::npos;
       i = html.find("</", i + 1)) {
    const std::size_t after = i + 2 + name.size();
    if (after <= html.size() && to_ascii_lower(html.substr(i + 2, name.size())) == name &&
        (after == html.size() || is_space(html[after]) || html[after] == '/' ||
         html[after] == '>')) {
      return i;
    }
  }
  return html.size();
}

std::size_t past(std::string_view html, std::size_t from, std::string_view terminator) {
  const std::size_t at = html.find(terminator, from);
  return at == std::string_view::npos ? html.size() : at + terminator.size();
}

}  // namespace

std::vector<std::string_view> inline_script_texts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = html.substr(i);
    if (rest.starts_with("<!--")) {
      i = past(html, i + 4, "-->");
    } else if (rest.starts_with("</") || rest.starts_with("<!") || rest.starts_with("<?")) {
      i = past(html, i + 1, ">");
    } else if (rest.size() > 1 && is_ascii_alpha(rest[1])) {
      const OpeningTag tag = read_opening_tag(html, i);
      // A tag cut off by the end of the document is dropped, as browsers do.
      if (tag.end == std::string_view::npos) break;
      i = tag.end;
      if (std::find(RAW_TEXT_ELEMENTS.begin(), RAW_TEXT_ELEMENTS.end(), tag.name) ==
          RAW_TEXT_ELEMENTS.end()) {
        continue;
      }
      const std::size_t close = find_end_tag(html, tag.end, tag.name);
      // Example: '<script src="/bundle.js" defer></script>' is skipped, while '<script
      // type="module">start();</script>' yields "start();".
      if (tag.name == "script" && !tag.has_src) {
        scripts.push_back(html.substr(tag.end, close - tag.end));
      }
      // An unclosed raw-text element consumes the rest of the document.
      i = close == html.size() ? close : past(html, close, ">");
    } else {
      ++i;
    }
  }
  return scripts;
}

}  // namespace nuvra::webview::embed
