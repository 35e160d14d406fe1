// A tool runner for tests: records every command and answers it from a script; an
// unscripted command succeeds with no output.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/tool_runner.h"

namespace nuvra::platform::testing {

class ScriptedTools : public ToolRunner {
 public:
  // Answers the next command one of whose arguments contains `needle` (first match, once).
  void answer(std::string needle, Result<ToolOutput> result) {
    answers_.push_back({std::move(needle), std::move(result)});
  }

  Result<ToolOutput> run(std::string_view tool, const std::vector<std::string>& args) override {
    ran.push_back(ToolCommand{std::string(tool), args});
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      for (const auto& arg : args) {
        if (arg.find(it->first) != std::string::npos) {
          auto result = std::move(it->second);
          answers_.erase(it);
          return result;
        }
      }
    }
    return ToolOutput{};
  }

  std::vector<ToolCommand> ran;

 private:
  std::deque<std::pair<std::string, Result<ToolOutput>>> answers_;
};

}  // namespace nuvra::platform::testing
