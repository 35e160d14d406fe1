// The tool runner against the recording stand-ins that the test prefix holds at the
// system directory's netsh.exe, route.exe and PowerShell paths (testing/tool_recorder.cpp).
#include "platform/tool_runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/system_tool.h"
#include "platform/windows/testing/recorded_tools.h"

namespace nuvra::platform {
namespace {

// Each test gets a RecordedTools named after the running test. reply and set_environment set what
// the named tool does on its next start. starts() lists the starts recorded so far, each as the
// tool's upper-case name followed by its arguments.
class ToolRunnerTest : public ::testing::Test {
 protected:
  void reply(const std::string& tool, const std::string& bytes) { tools_.reply(tool, bytes); }
  void set_environment(const std::string& name, const std::string& value) {
    tools_.set_environment(name, value);
  }
  std::vector<std::vector<std::string>> starts() const { return tools_.starts(); }

  testing::RecordedTools tools_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(ToolRunnerTest, EachArgumentArrivesUnchanged) {
  // These are the arguments that command-line quoting must carry through: an empty string, spaces,
  // embedded quotes, a trailing backslash, a backslash before a quote, a tab, non-ASCII text and a
  // whole PowerShell script. Each must arrive byte for byte after to_wide and build_command_line.
  const std::vector<std::string> args = {
      "interface",  "ipv4",
      "set",        "address",
      "23",         "static",
      "10.0.0.2",   "255.255.255.0",
      "",           "a b",
      "say \"hi\"", "C:\\dir with space\\",
      "a\\\"b",     "tab\tx",
      "ação 日本",  "$r = Find-NetRoute -RemoteIPAddress '1.2.3.4'; if ($r) { \"$($r.NextHop)\" }"};
  auto result = windows::system_tool_runner().run("netsh", args);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  std::vector<std::string> expected = {"NETSH"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(starts(), std::vector<std::vector<std::string>>{expected});
}

TEST_F(ToolRunnerTest, EachToolIsTheSystemDirectorysOwn) {
  ASSERT_TRUE(windows::system_tool_runner().run("route", {"delete", "1.2.3.4"}).ok());
  ASSERT_TRUE(windows::system_tool_runner().run("powershell", {"-NoProfile"}).ok());
  const auto seen = starts();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"ROUTE", "delete", "1.2.3.4"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"POWERSHELL", "-NoProfile"}));

  // Bare names resolve under the system directory, PowerShell under its versioned subfolder, and
  // the runner asks for CREATE_NO_WINDOW. A full path is left as given.
  const std::wstring system = windows::system_directory();
  EXPECT_EQ(windows::system_tool_command("netsh").program, system + L"\\netsh.exe");
  EXPECT_EQ(windows::system_tool_command("powershell").program,
            system + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(windows::system_tool_command("route").creation_flags,
            static_cast<DWORD>(CREATE_NO_WINDOW));
  EXPECT_EQ(windows::system_tool_command("C:\\x\\other.exe").program, L"C:\\x\\other.exe");
}

TEST_F(ToolRunnerTest, OutputIsDecodedAndTrimmedAndTheExitCodeKept) {
  // The reply has whitespace on both sides and the byte 0xFF, which is not valid UTF-8. The output
  // keeps the inner spaces, drops the outer whitespace and turns 0xFF into the bytes EF BF BD.
  reply("POWERSHELL", "\r\n  192.168.1.1 12 \xFF\r\n\t");
  set_environment("NUVRA_TOOL_EXIT_POWERSHELL", "7");
  auto result = windows::system_tool_runner().run("powershell", {"-Command", "x"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 7);
  EXPECT_EQ(result->output, "192.168.1.1 12 \xEF\xBF\xBD");
}

TEST_F(ToolRunnerTest, StandardErrorIsNeitherReadNorABlocker) {
  reply("ROUTE", "OK!");
  // The runner sends the child's standard error to NUL, so this much of it can neither fill a pipe
  // nor reach the output.
  set_environment("NUVRA_TOOL_STDERR_ROUTE", "1048576");
  auto result = windows::system_tool_runner().run("route", {"print"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "OK!");
}

TEST_F(ToolRunnerTest, LargeOutputIsReadWhole) {
  // 300003 bytes need at least 74 reads of 4096 bytes or fewer (73 full reads, then 995 bytes).
  // The size and the tail show that no chunk was lost.
  reply("NETSH", std::string(300000, 'x') + "end");
  auto result = windows::system_tool_runner().run("netsh", {"show"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output.size(), 300003u);
  EXPECT_TRUE(result->output.ends_with("xend"));
}

TEST_F(ToolRunnerTest, MissingProgramGivesTheSystemText) {
  // The full path reaches CreateProcessW unchanged and fails there, so nothing starts and nothing
  // is recorded.
  auto result = windows::system_tool_runner().run("C:\\nuvra-missing\\tool.exe", {"a"});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().ends_with("(os error 3)") || result.error().ends_with("(os error 2)"))
      << result.error();
  EXPECT_TRUE(starts().empty());
}

}  // namespace
}  // namespace nuvra::platform
