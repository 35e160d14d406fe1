// Small text helpers shared by parsers of command output and configuration text.
#pragma once

#include <string_view>
#include <vector>

namespace nuvra {

// The runs of text between ASCII white space (blank, tab, CR, LF, VT, FF).
inline std::vector<std::string_view> split_words(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  std::vector<std::string_view> found;
  for (std::size_t start = text.find_first_not_of(blanks); start != std::string_view::npos;) {
    const std::size_t end = text.find_first_of(blanks, start);
    found.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(blanks, end);
  }
  return found;
}

}  // namespace nuvra
