#include "platform/windows/command_line.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <gtest/gtest.h>
#include <shellapi.h>

namespace nuvra::platform::windows {
namespace {

// The classic faults: blanks, embedded quotes, backslashes before a quote or at the end.
const std::pair<std::wstring_view, std::wstring_view> QUOTING[] = {
    {L"interface", L"interface"},
    {L"mtu=1420", L"mtu=1420"},
    {L"", L"\"\""},
    {L"a b", L"\"a b\""},
    {L"tab\there", L"\"tab\there\""},
    {L"C:\\dir\\", L"C:\\dir\\"},
    {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"'--vpn-helper','5000'", L"'--vpn-helper','5000'"},
};

TEST(QuoteArgument, Table) {
  for (const auto& [argument, quoted] : QUOTING) EXPECT_EQ(quote_argument(argument), quoted);
}

// Whatever the argument, the system's own splitting gives it back unchanged.
TEST(BuildCommandLine, SystemSplitsItBackIntoTheSameArguments) {
  std::vector<std::wstring> args;
  for (const auto& row : QUOTING) args.emplace_back(row.first);
  args.emplace_back(
      L"$r = Find-NetRoute -RemoteIPAddress '1.2.3.4' | Select-Object -First 1; if ($r) { "
      L"\"$($r.NextHop) $($r.InterfaceIndex)\" }");
  args.emplace_back(L"trailing\\\\");
  args.emplace_back(L"\"");
  args.emplace_back(L"ç é 日本");
  const std::wstring line = build_command_line(L"C:\\Program Files\\x\\tool.exe", args);
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
  EXPECT_STREQ(split[0], L"C:\\Program Files\\x\\tool.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << i;
  LocalFree(split);
}

}  // namespace
}  // namespace nuvra::platform::windows
