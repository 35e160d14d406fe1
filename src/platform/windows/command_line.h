// Windows passes a child one command-line text, which the child splits back into
// arguments (CommandLineToArgvW and the C runtime agree on these rules). Every argument
// is quoted so that it arrives unchanged, whatever blanks, quotes and backslashes it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvra::platform::windows {

// One argument as it must appear in a command line: unchanged when it has no blank, tab,
// line feed, vertical tab or double quote and is not empty; otherwise in double quotes,
// with each quote preceded by a backslash and the backslashes before a quote (or before
// the closing quote) doubled.
std::wstring quote_argument(std::wstring_view argument);

// The program path in double quotes (a path cannot hold one), then each argument quoted,
// separated by single blanks.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace nuvra::platform::windows
