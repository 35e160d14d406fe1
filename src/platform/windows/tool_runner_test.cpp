// The tool runner against the recording stand-ins that the test prefix holds at the
// system directory's netsh.exe, route.exe and PowerShell paths (testing/tool_recorder.cpp).
#include "platform/tool_runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows/system_tool.h"

namespace nuvra::platform {
namespace {

std::vector<std::vector<std::string>> parse_records(const std::string& log) {
  std::vector<std::vector<std::string>> records;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\x1E\n", start)) != std::string::npos; start = end + 2) {
    std::vector<std::string> fields;
    std::stringstream record(log.substr(start, end - start));
    for (std::string field; std::getline(record, field, '\x1F');) fields.push_back(field);
    records.push_back(fields);
  }
  return records;
}

class ToolRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("nuvra-tools-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    set_environment("NUVRA_TOOL_LOG", (folder_ / "log").string());
  }
  void TearDown() override {
    for (const std::string& name : variables_) SetEnvironmentVariableA(name.c_str(), nullptr);
    std::filesystem::remove_all(folder_);
  }

  void set_environment(const std::string& name, const std::string& value) {
    variables_.push_back(name);
    ASSERT_TRUE(SetEnvironmentVariableA(name.c_str(), value.c_str()));
  }

  void reply(const std::string& tool, const std::string& bytes) {
    const auto path = folder_ / ("reply-" + tool);
    std::ofstream(path, std::ios::binary) << bytes;
    set_environment("NUVRA_TOOL_REPLY_" + tool, path.string());
  }

  // Each start as the tool received it: its name, then its arguments.
  std::vector<std::vector<std::string>> starts() {
    std::ifstream file(folder_ / "log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto records = parse_records(log);
    // The recorder writes each start twice: split by the shell rules and by the C runtime.
    std::vector<std::vector<std::string>> once;
    for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
      EXPECT_EQ(records[i], records[i + 1]) << "the two splitting rules disagree";
      once.push_back(records[i]);
    }
    return once;
  }

  std::filesystem::path folder_;
  std::vector<std::string> variables_;
};

TEST_F(ToolRunnerTest, EachArgumentArrivesUnchanged) {
  const std::vector<std::string> args = {
      "interface",  "ipv4",
      "set",        "address",
      "23",         "static",
      "10.0.0.2",   "255.255.255.0",
      "",           "a b",
      "say \"hi\"", "C:\\dir with space\\",
      "a\\\"b",     "tab\tx",
      "ação 日本",  "$r = Find-NetRoute -RemoteIPAddress '1.2.3.4'; if ($r) { \"$($r.NextHop)\" }"};
  auto result = system_tool_runner().run("netsh", args);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  std::vector<std::string> expected = {"NETSH"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(starts(), std::vector<std::vector<std::string>>{expected});
}

TEST_F(ToolRunnerTest, EachToolIsTheSystemDirectorysOwn) {
  ASSERT_TRUE(system_tool_runner().run("route", {"delete", "1.2.3.4"}).ok());
  ASSERT_TRUE(system_tool_runner().run("powershell", {"-NoProfile"}).ok());
  const auto seen = starts();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"ROUTE", "delete", "1.2.3.4"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"POWERSHELL", "-NoProfile"}));

  const std::wstring system = windows::system_directory();
  EXPECT_EQ(windows::system_tool_command("netsh").program, system + L"\\netsh.exe");
  EXPECT_EQ(windows::system_tool_command("powershell").program,
            system + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(windows::system_tool_command("route").creation_flags,
            static_cast<DWORD>(CREATE_NO_WINDOW));
  EXPECT_EQ(windows::system_tool_command("C:\\x\\other.exe").program, L"C:\\x\\other.exe");
}

TEST_F(ToolRunnerTest, OutputIsDecodedAndTrimmedAndTheExitCodeKept) {
  reply("POWERSHELL", "\r\n  192.168.1.1 12 \xFF\r\n\t");
  set_environment("NUVRA_TOOL_EXIT_POWERSHELL", "7");
  auto result = system_tool_runner().run("powershell", {"-Command", "x"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 7);
  EXPECT_EQ(result->output, "192.168.1.1 12 \xEF\xBF\xBD");
}

TEST_F(ToolRunnerTest, StandardErrorIsNeitherReadNorABlocker) {
  reply("ROUTE", "OK!");
  set_environment("NUVRA_TOOL_STDERR_ROUTE", "1048576");
  auto result = system_tool_runner().run("route", {"print"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "OK!");
}

TEST_F(ToolRunnerTest, LargeOutputIsReadWhole) {
  reply("NETSH", std::string(300000, 'x') + "end");
  auto result = system_tool_runner().run("netsh", {"show"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output.size(), 300003u);
  EXPECT_TRUE(result->output.ends_with("xend"));
}

TEST_F(ToolRunnerTest, MissingProgramGivesTheSystemText) {
  auto result = system_tool_runner().run("C:\\nuvra-missing\\tool.exe", {"a"});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().ends_with("(os error 3)") || result.error().ends_with("(os error 2)"))
      << result.error();
  EXPECT_TRUE(starts().empty());
}

}  // namespace
}  // namespace nuvra::platform
