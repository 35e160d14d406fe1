/*
 * Merges a page's inline-script hashes into a base policy: parse_policy cuts the text into
 * directives holding views into the inputs, page_policy adds script hashes to the one directive
 * named exactly script-src, and the result is written back in normal form.
 */
#include "webview/assets/page_policy.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace nuvra::webview {
namespace {

// Only the space separates words, not all of ASCII white space: the base policy is the
// program's own text and uses no other separator.
constexpr std::string_view WORD_SEPARATOR = " ";

struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// Pieces with no words, such as the gap in ";;" or trailing blanks, are dropped here, so they
// never reach the output.
std::vector<Directive> parse_policy(std::string_view csp) {
  std::vector<Directive> directives;
  for (const std::string_view text : split(csp, ';')) {
    const std::vector<std::string_view> words = split_words(text, WORD_SEPARATOR);
    if (!words.empty()) {
      directives.push_back({words.front(), {words.begin() + 1, words.end()}});
    }
  }
  return directives;
}

}  // namespace

std::string page_policy(std::string_view base_csp, std::span<const CspHashSource> hashes) {
  std::vector<Directive> directives = parse_policy(base_csp);
  auto script_src = std::find_if(directives.begin(), directives.end(),
                                 [](const Directive& d) { return d.name == "script-src"; });
  // Non-script hashes are skipped, and script-src is appended at the end only when the first
  // script hash arrives; the duplicate check also sees hashes added earlier in this loop, so a
  // hash given twice appears once.
  for (const CspHashSource& hash : hashes) {
    if (hash.kind != CspHashKind::script) continue;
    if (script_src == directives.end()) {
      directives.push_back({"script-src", {}});
      script_src = std::prev(directives.end());
    }
    std::vector<std::string_view>& sources = script_src->sources;
    if (std::find(sources.begin(), sources.end(), hash.source) == sources.end()) {
      sources.push_back(hash.source);
    }
  }

  std::string policy;
  for (const Directive& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (std::string_view source : directive.sources) policy.append(" ").append(source);
  }
  return policy;
}

}  // namespace nuvra::webview
