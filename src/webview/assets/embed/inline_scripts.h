// The inline scripts of an HTML document, as the browser will hash them.
#pragma once

#include <string_view>
#include <vector>

namespace nuvra::webview::embed {

// The text of every script element without a src attribute, in document order: the exact
// bytes between the end of its opening tag and the start of its closing tag (to the end of
// the document when it is never closed). Comments, end tags, declarations and the raw text
// of elements such as style and textarea are skipped, so "<script" inside them does not
// count. The views point into `html`.
std::vector<std::string_view> inline_script_texts(std::string_view html);

}  // namespace nuvra::webview::embed
