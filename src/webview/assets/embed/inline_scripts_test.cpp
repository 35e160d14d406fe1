/*
 * Table-driven check of inline_script_texts: each case pairs an HTML document with the exact
 * script texts expected, in order, and a failing case reports its name.
 */
#include "webview/assets/embed/inline_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvra::webview::embed {
namespace {

// Cases cover tag-name case, white space before '>' in both tags, a quoted '>' in an attribute
// value, src written bare or in upper case, names that merely contain src, and markup hidden in
// comments, style, textarea and title.
TEST(InlineScripts, ExactTextOfScriptsWithoutSrcInDocumentOrder) {
  struct Case {
    std::string_view name;
    std::string_view html;
    std::vector<std::string_view> scripts;
  };
  // In the closing-tag case '</scripts>' does not end the script because a letter follows the
  // name, but the first '</script>' does, even inside a string literal, so the text stops at
  // "x('".
  const Case cases[] = {
      {"expo shell",
       "<!DOCTYPE html><html><head><style id=\"a\">body{}</style>"
       "<script type=\"module\">globalThis.__EXPO_ROUTER_HYDRATE__=true;</script>"
       "<script src=\"/_expo/static/js/web/entry-1.js\" defer></script></head></html>",
       {"globalThis.__EXPO_ROUTER_HYDRATE__=true;"}},
      {"several, whitespace kept",
       "<script>a()</script>\n<SCRIPT type='text/javascript' data-x=\"1>2\">\n b() \n</SCRIPT >"
       "<script\n>c</script\t>",
       {"a()", "\n b() \n", "c"}},
      {"empty script", "<script></script><script src=x></script>", {""}},
      {"src in any case or form", "<script SRC=a.js></script><script async src></script>", {}},
      {"src-like names are not src", "<script data-src=\"a.js\" srcset=x>d()</script>", {"d()"}},
      {"quoted values hide markup",
       "<div title=\"<script>no()</script>\"></div><script title='>'>yes()</script>",
       {"yes()"}},
      {"closing tag text inside strings ends the script as in a browser",
       "<script>var s = '</scripts>'; x('</script>')</script>",
       {"var s = '</scripts>'; x('"}},
      {"comments, raw text and other tags skipped",
       "<!-- <script>no()</script> --><style>a::before{content:'<script>'}</style>"
       "<textarea><script>no()</script></textarea><title><script></title>"
       "<scripts>no</scripts><script>yes()</script>",
       {"yes()"}},
      {"unclosed script runs to the end", "<script>tail(", {"tail("}},
      {"unclosed tag", "<script type=\"a", {}},
      {"no markup", "just text < and > signs", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> scripts = inline_script_texts(c.html);
    EXPECT_EQ(scripts, c.scripts) << c.name;
  }
}

}  // namespace
}  // namespace nuvra::webview::embed
