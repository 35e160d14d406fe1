// System tools (netsh, route, PowerShell on Windows; ip and resolvectl on Linux) as child
// processes: a tool and its arguments, each one argument, never a shell command text, so
// nothing taken from a configuration can inject a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nuvra::platform {

// A tool and its arguments, each one argument.
struct ToolCommand {
  std::string tool;
  std::vector<std::string> args;
  bool operator==(const ToolCommand&) const = default;
};

struct ToolOutput {
  int exit_code = 0;
  // Standard output as decode_tool_output reads it. Standard error is not read.
  std::string output;
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Runs `tool` with `args` and waits for it to end. Fails only when the tool cannot be
  // started, with the system's text.
  virtual Result<ToolOutput> run(std::string_view tool, const std::vector<std::string>& args) = 0;
};

// A tool's raw standard output as text: UTF-8 with every invalid sequence replaced by
// U+FFFD, then trimmed of Unicode white space at both ends.
std::string decode_tool_output(std::string_view raw);

}  // namespace nuvra::platform
