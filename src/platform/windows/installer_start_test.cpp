// The installer's start: the exact parameters text for the NSIS and the msiexec start,
// read back by the rules of their readers, and ShellExecuteW running a copy of the
// recording program under an installer's name.
#include "platform/windows/installer_start.h"

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <fstream>
#include <thread>

#include "platform/windows/testing/recorded_tools.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> NSIS_ARGUMENTS = {"/P", "/UPDATE", "/R", "/ARGS"};
const std::string PACKAGE = "C:\\Temp dir\\NUVRA-2.0.91-installer.msi";
const std::vector<std::string> MSI_ARGUMENTS = {"/i", PACKAGE, "/passive", "/promptrestart",
                                                "AUTOLAUNCHAPP=True"};

InstallerLaunch nsis(const std::vector<std::string>& start_arguments) {
  InstallerLaunch launch{"C:\\Temp dir\\NUVRA-2.0.91-installer.exe", NSIS_ARGUMENTS};
  launch.arguments.insert(launch.arguments.end(), start_arguments.begin(), start_arguments.end());
  return launch;
}

InstallerLaunch msi(const std::vector<std::string>& start_arguments) {
  return {"C:\\windows\\system32\\msiexec.exe", MSI_ARGUMENTS,
          RelaunchProperty{"LAUNCHAPPARGS", start_arguments}};
}

// The system's own split of a command line, without the program.
std::vector<std::string> split(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(windows::to_utf8(parts[i]));
  LocalFree(parts);
  return out;
}

// What msiexec makes of NAME="value" as the last parameter: the value without its outer
// quotation marks, each doubled one read as one.
std::wstring msiexec_property_value(const std::wstring& parameters, const std::wstring& name) {
  const std::wstring opening = name + L"=\"";
  const std::size_t at = parameters.rfind(opening);
  EXPECT_NE(at, std::wstring::npos);
  EXPECT_EQ(parameters.back(), L'"');
  const std::wstring inner =
      parameters.substr(at + opening.size(), parameters.size() - at - opening.size() - 1);
  std::wstring value;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value.push_back(inner[i]);
    if (inner[i] == L'"') {
      EXPECT_EQ(inner[i + 1], L'"') << "a lone quotation mark would end the value";
      ++i;
    }
  }
  return value;
}

struct Row {
  std::vector<std::string> start_arguments;
  std::wstring nsis;
  std::wstring msi;
};

const Row ROWS[] = {
    {{}, L"/P /UPDATE /R /ARGS", L"LAUNCHAPPARGS=\"\""},
    {{"--flag"}, L"/P /UPDATE /R /ARGS --flag", L"LAUNCHAPPARGS=\"--flag\""},
    {{"two words", "say \"hi\""},
     L"/P /UPDATE /R /ARGS \"two words\" \"say \\\"hi\\\"\"",
     L"LAUNCHAPPARGS=\"\"\"two words\"\" \"\"say \\\"\"hi\\\"\"\"\"\""},
    {{"C:\\my dir\\", "", "ç"},
     L"/P /UPDATE /R /ARGS \"C:\\my dir\\\\\" \"\" ç",
     L"LAUNCHAPPARGS=\"\"\"C:\\my dir\\\\\"\" \"\"\"\" ç\""},
};

TEST(InstallerParameters, ExactTextForBothStartsByTable) {
  const std::wstring msi_head =
      L"/i \"C:\\Temp dir\\NUVRA-2.0.91-installer.msi\" /passive /promptrestart "
      L"AUTOLAUNCHAPP=True ";
  for (const Row& row : ROWS) {
    EXPECT_EQ(windows::installer_parameters(nsis(row.start_arguments)), row.nsis);
    EXPECT_EQ(windows::installer_parameters(msi(row.start_arguments)), msi_head + row.msi);
  }
}

// The installer reads its own arguments back whole, and the program it starts again gets
// exactly its old start arguments, through msiexec's property rule and then the system's
// split.
TEST(InstallerParameters, EachReaderGetsTheArgumentsBack) {
  for (const Row& row : ROWS) {
    const InstallerLaunch setup = nsis(row.start_arguments);
    EXPECT_EQ(split(L"setup.exe " + windows::installer_parameters(setup)), setup.arguments);

    const std::wstring parameters = windows::installer_parameters(msi(row.start_arguments));
    std::vector<std::string> msiexec_arguments = MSI_ARGUMENTS;
    EXPECT_EQ(split(L"msiexec.exe " + parameters.substr(0, parameters.rfind(L" LAUNCHAPPARGS="))),
              msiexec_arguments);
    const std::wstring relaunch = msiexec_property_value(parameters, L"LAUNCHAPPARGS");
    EXPECT_EQ(split(L"nuvra.exe " + relaunch), row.start_arguments);
  }
}

// A copy of the recording program (installed at the system's route.exe) named `file_name`
// in the tools' folder.
std::filesystem::path recording_program(const testing::RecordedTools& tools,
                                        const std::string& file_name) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const auto program = tools.folder() / file_name;
  std::filesystem::copy_file(std::filesystem::path(system) / "route.exe", program);
  return program;
}

TEST(StartInstaller, StartsTheProgramWithEachArgumentIntact) {
  testing::RecordedTools tools("installer");
  const auto installer = recording_program(tools, "NUVRA-2.0.91-installer.exe");

  const std::vector<std::string> arguments = {"/P",    "/UPDATE", "/R",       "/ARGS",
                                              "--x y", "a\"b",    "C:\\dir\\"};
  ASSERT_TRUE(start_installer({installer.string(), arguments}).ok());
  // It runs on its own; wait for its record.
  for (int i = 0; i < 100 && tools.starts().empty(); ++i) std::this_thread::sleep_for(50ms);
  std::vector<std::string> expected = {"NUVRA-2.0.91-INSTALLER"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(tools.starts(), std::vector<std::vector<std::string>>{expected});
}

// msiexec reads its own command line, not the C runtime's split of it: the line it
// receives ends with exactly the parameters text as built.
TEST(StartInstaller, MsiexecReceivesTheParametersTextUnchanged) {
  testing::RecordedTools tools("msiexec");
  const auto msiexec = recording_program(tools, "msiexec.exe");
  const auto line_log = tools.folder() / "line";
  tools.set_environment("NUVRA_TOOL_LINE_LOG", line_log.string());

  InstallerLaunch launch = msi({"--x y", "a\"b", "C:\\my dir\\"});
  launch.program = msiexec.string();
  ASSERT_TRUE(start_installer(launch).ok());
  std::string line;
  for (int i = 0; i < 100 && line.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream file(line_log, std::ios::binary);
    line.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::string parameters = windows::to_utf8(windows::installer_parameters(launch));
  EXPECT_TRUE(line.ends_with(" " + parameters)) << line;
  EXPECT_EQ(split(L"nuvra.exe " + msiexec_property_value(windows::to_wide(line), L"LAUNCHAPPARGS")),
            launch.relaunch->arguments);
}

TEST(StartInstaller, MissingProgramFailsWithTheSystemText) {
  const Status started = start_installer({"C:\\nuvra-missing\\setup.exe", {"/P"}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
}

}  // namespace
}  // namespace nuvra::platform
