/*
 * Turns a program path and its arguments into the single command-line string Windows hands a
 * child: quote_argument escapes each argument, and build_command_line joins them after the quoted
 * program.
 */
#include "platform/windows/command_line.h"

namespace nuvra::platform::windows {
std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes are held back until the next character decides how many to write: in a\"b, one
      // backslash before a quote becomes 1*2+1 = 3, then the quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // For C:\my dir\, the final backslash becomes two, so the closing quote is not escaped.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring line = L"\"";
  line.append(program);
  line.push_back(L'"');
  for (const std::wstring& argument : args) {
    line.push_back(L' ');
    line.append(quote_argument(argument));
  }
  return line;
}

}  // namespace nuvra::platform::windows
