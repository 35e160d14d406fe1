#include "webview/assets/page_policy.h"

#include <algorithm>
#include <vector>

namespace nuvra::webview {
namespace {

struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view csp) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= csp.size()) {
    const std::size_t end = std::min(csp.find(';', start), csp.size());
    std::vector<std::string_view> words = split_words(csp.substr(start, end - start));
    if (!words.empty()) {
      directives.push_back({words.front(), {words.begin() + 1, words.end()}});
    }
    start = end + 1;
  }
  return directives;
}

}  // namespace

std::string page_policy(std::string_view base_csp, std::span<const CspHashSource> hashes) {
  std::vector<Directive> directives = parse_policy(base_csp);
  auto script_src = std::find_if(directives.begin(), directives.end(),
                                 [](const Directive& d) { return d.name == "script-src"; });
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
