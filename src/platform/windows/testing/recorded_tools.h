// The tests' side of tool_recorder.cpp: a scratch folder for its log and replies, the
// environment that steers it, and its log read back.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nuvra::platform::testing {

class RecordedTools {
 public:
  explicit RecordedTools(const std::string& name)
      : folder_(std::filesystem::temp_directory_path() /
                ("nuvra-tools-" + std::to_string(GetCurrentProcessId()) + "-" + name)) {
    std::filesystem::create_directories(folder_);
    set_environment("NUVRA_TOOL_LOG", log_path().string());
  }
  ~RecordedTools() {
    for (const std::string& variable : variables_) {
      SetEnvironmentVariableA(variable.c_str(), nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  RecordedTools(const RecordedTools&) = delete;
  RecordedTools& operator=(const RecordedTools&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path log_path() const { return folder_ / "log"; }

  void set_environment(const std::string& variable, const std::string& value) {
    variables_.push_back(variable);
    ASSERT_TRUE(SetEnvironmentVariableA(variable.c_str(), value.c_str()));
  }

  // What the tool named `tool` (upper case: NETSH, ROUTE, POWERSHELL) writes to stdout.
  void reply(const std::string& tool, const std::string& bytes) {
    const auto path = folder_ / ("reply-" + tool);
    std::ofstream(path, std::ios::binary) << bytes;
    set_environment("NUVRA_TOOL_REPLY_" + tool, path.string());
  }

  void exit_code(const std::string& tool, int code) {
    set_environment("NUVRA_TOOL_EXIT_" + tool, std::to_string(code));
  }

  // Each start as the tool received it: its name, then its arguments. The recorder
  // writes each start twice, split by the shell's rules and by the C runtime's, and the
  // two must agree.
  std::vector<std::vector<std::string>> starts() const {
    std::ifstream file(log_path(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> records;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\x1E\n", start)) != std::string::npos; start = end + 2) {
      std::vector<std::string> fields;
      std::stringstream record(log.substr(start, end - start));
      for (std::string field; std::getline(record, field, '\x1F');) fields.push_back(field);
      records.push_back(fields);
    }
    std::vector<std::vector<std::string>> once;
    for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
      EXPECT_EQ(records[i], records[i + 1]) << "the two splitting rules disagree";
      once.push_back(records[i]);
    }
    return once;
  }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> variables_;
};

}  // namespace nuvra::platform::testing
