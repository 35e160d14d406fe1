#include "platform/windows/command_line.h"

namespace nuvra::platform::windows {
namespace {

bool is_quoted_property(std::wstring_view argument) {
  const std::size_t equals = argument.find(L'=');
  if (equals == 0 || equals == std::wstring_view::npos) return false;
  const std::wstring_view name = argument.substr(0, equals);
  const std::wstring_view value = argument.substr(equals + 1);
  return name.find_first_of(L" \t\"") == std::wstring_view::npos && value.size() >= 2 &&
         value.front() == L'"' && value.back() == L'"' &&
         value.substr(1, value.size() - 2).find(L'"') == std::wstring_view::npos;
}

}  // namespace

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
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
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

std::wstring build_parameters(const std::vector<std::wstring>& args) {
  std::wstring parameters;
  for (const std::wstring& argument : args) {
    if (!parameters.empty()) parameters.push_back(L' ');
    parameters += is_quoted_property(argument) ? argument : quote_argument(argument);
  }
  return parameters;
}

}  // namespace nuvra::platform::windows
