// The helper's start through the recording PowerShell of the test prefix.
#include "platform/helper_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/testing/recorded_tools.h"

namespace nuvra::platform {
namespace {

// The program path holds a blank and an apostrophe, so the expected command below shows the
// apostrophe doubled inside PowerShell's single quotes ('it''s'); the 64-character last argument
// must pass whole.
HelperLaunchRequest request() {
  return {"C:\\Program Files\\NUVRA\\it's nuvra.exe",
          {"--vpn-helper", "50123", std::string(64, 'a')}};
}

// The same request runs twice, first as an accepted start and then with PowerShell exiting with 1,
// and both PowerShell calls must carry identical arguments.
TEST(StartElevatedHelper, PowerShellGetsTheArgumentsAndItsExitTellsARefusal) {
  testing::RecordedTools tools("helper");
  auto accepted = start_elevated_helper(request());
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ((*accepted)->status().state, LaunchState::started);

  // A non-zero PowerShell exit still yields an ok result; only the launch state changes, to
  // refused.
  tools.exit_code("POWERSHELL", 1);
  auto refused = start_elevated_helper(request());
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ((*refused)->status().state, LaunchState::refused);

  // The recorded program name is in capitals; the arguments follow in order, and each helper
  // argument is single-quoted and joined by commas after -ArgumentList.
  const std::vector<std::string> expected = {
      "POWERSHELL",
      "-NoProfile",
      "-NonInteractive",
      "-ExecutionPolicy",
      "Bypass",
      "-Command",
      "Start-Process -FilePath 'C:\\Program Files\\NUVRA\\it''s nuvra.exe' -ArgumentList "
      "'--vpn-helper','50123','" +
          std::string(64, 'a') + "' -Verb RunAs -WindowStyle Hidden"};
  // The refusal does not alter the command: both recorded starts are the same seven-part list.
  EXPECT_EQ(tools.starts(), (std::vector<std::vector<std::string>>{expected, expected}));
}

// The program's path reaches PowerShell as UTF-8 whatever the system's code page, and a
// path that is not valid UTF-16 still makes a command.
TEST(StartElevatedHelper, TheProgramPathGoesAsUtf8) {
  // Each row pairs a UTF-16 path with its expected UTF-8 bytes: a two-byte character, a four-byte
  // one built from a surrogate pair, and a lone surrogate that becomes the three bytes of U+FFFD.
  const struct {
    const char* name;
    std::wstring program;
    std::string text;
  } rows[] = {
      {"accented folder", L"C:\\Users\\Jo\u00E3o\\nuvra.exe", "C:\\Users\\Jo\xC3\xA3o\\nuvra.exe"},
      {"outside the BMP", L"C:\\\U0001F4FA\\nuvra.exe", "C:\\\xF0\x9F\x93\xBA\\nuvra.exe"},
      {"unpaired surrogate", std::wstring(L"C:\\x") + wchar_t(0xD800) + L"\\nuvra.exe",
       "C:\\x\xEF\xBF\xBD\\nuvra.exe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh recording per row keeps starts() to this row's single PowerShell call.
    testing::RecordedTools tools("helper-path");
    auto started = start_elevated_helper({std::filesystem::path(row.program), {"--vpn-helper"}});
    ASSERT_TRUE(started.ok()) << started.error();
    const auto starts = tools.starts();
    ASSERT_EQ(starts.size(), 1u);
    // There are seven parts: the program name and six switches, with the -Command text last, at
    // index 6.
    ASSERT_EQ(starts[0].size(), 7u);
    EXPECT_EQ(starts[0][6], "Start-Process -FilePath '" + row.text +
                                "' -ArgumentList '--vpn-helper' -Verb RunAs -WindowStyle Hidden");
  }
}

TEST(ExecutablePath, IsThisProgram) {
  auto path = executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->filename(), "nuvra_platform_test.exe");
  EXPECT_TRUE(std::filesystem::exists(*path));
}

// Wine runs every program with an administrator's elevated token; the helper's check
// must see that as elevated.
TEST(ProcessIsElevated, ReadsTheTokenElevation) {
  // The token is read directly first, so a non-elevated prefix fails with its own message rather
  // than as a wrong answer from process_is_elevated.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  CloseHandle(token);
  ASSERT_NE(elevation.TokenIsElevated, 0u) << "this prefix does not run elevated";
  EXPECT_TRUE(process_is_elevated());
}

}  // namespace
}  // namespace nuvra::platform
