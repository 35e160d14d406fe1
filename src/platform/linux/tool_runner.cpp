// The Linux side of the tool runner: Windows command lines carried out with iproute2.
#include "platform/tool_runner.h"

#include <net/if.h>

#include <map>
#include <mutex>

#include "platform/linux/tool_runner_process.h"
#include "platform/linux/tool_runner_translate.h"
#include "platform/os_error.h"

namespace nuvra::platform {
namespace {

using linux_tools::Translation;

// Turns decimal interface-index text into that interface's name. Empty text, a non-digit, an index
// above 268435455 before another digit (which could overflow), or an index no interface has gives
// nothing. For example, "2" gives the name of interface 2.
std::optional<std::string> interface_name_of(std::string_view index_text) {
  unsigned index = 0;
  for (char c : index_text) {
    if (c < '0' || c > '9' || index > 0xFFFFFFF) return std::nullopt;
    index = index * 10 + static_cast<unsigned>(c - '0');
  }
  char name[IF_NAMESIZE] = {};
  if (index_text.empty() || if_indextoname(index, name) == nullptr) return std::nullopt;
  return std::string(name);
}

// Carries out each translated command as a series of ip calls, as an ip query whose output is
// parsed, or as a resolvectl call, according to the kind that translate_tool_command returns.
class LinuxToolRunner final : public ToolRunner {
 public:
  Result<ToolOutput> run(std::string_view tool, const std::vector<std::string>& args) override {
    const Translation t = linux_tools::translate_tool_command(tool, args, interface_name_of);
    // Every kind except a refusal needs ip, so a missing ip fails before anything runs.
    if (t.kind != Translation::Kind::refused && ip_path_.empty()) {
      return Error{"ip: " + os_error_text(ENOENT)};
    }
    switch (t.kind) {
      case Translation::Kind::refused:
        // A refusal answers like a failing tool, with exit code 1 and the translation's subject as
        // output.
        return ToolOutput{1, t.subject};
      case Translation::Kind::nothing_to_do:
        return ToolOutput{0, ""};
      case Translation::Kind::set_address: {
        // Windows refuses an address that another interface holds; Linux would accept
        // the duplicate silently, so refuse it here the same way.
        const std::string owner = linux_tools::interface_holding_address(
            query({"-o", "-4", "address", "show"}), t.subject);
        // An address already on the same interface is no conflict, and its calls still run.
        if (!owner.empty() && owner != t.interface_name) {
          return ToolOutput{1, "The object already exists (address held by " + owner + ")."};
        }
        return run_ip_calls(t.ip_calls);
      }
      case Translation::Kind::run_ip:
        return run_ip_calls(t.ip_calls);
      case Translation::Kind::route_lookup: {
        const auto hop = linux_tools::parse_route_get(query({"-4", "route", "get", t.subject}));
        const unsigned index = hop ? if_nametoindex(hop->device.c_str()) : 0;
        if (index == 0) return ToolOutput{0, ""};
        return ToolOutput{0, hop->gateway + " " + std::to_string(index)};
      }
      case Translation::Kind::default_gateway:
        return ToolOutput{
            0, linux_tools::parse_default_gateway(query({"-4", "route", "show", "default"}))};
      case Translation::Kind::address_owner:
        return ToolOutput{0, linux_tools::interface_holding_address(
                                 query({"-o", "-4", "address", "show"}), t.subject)};
      case Translation::Kind::set_dns:
      case Translation::Kind::add_dns:
        return apply_dns(t);
    }
    return ToolOutput{1, "unsupported"};
  }

 private:
  // Runs the calls in order and stops at the first nonzero exit, returning the output of the last
  // call run; a failure to start a call returns its error at once.
  Result<ToolOutput> run_ip_calls(const std::vector<std::vector<std::string>>& calls) {
    ToolOutput last;
    for (const auto& call : calls) {
      std::vector<std::string> argv{ip_path_};
      argv.insert(argv.end(), call.begin(), call.end());
      auto result = linux_tools::run_process(argv, true);
      if (!result) return std::move(result).take_error();
      last = ToolOutput{result->exit_code, decode_tool_output(result->output)};
      if (last.exit_code != 0) break;
    }
    return last;
  }

  // Standard output of a successful `ip` query; empty when it failed.
  std::string query(std::vector<std::string> args) {
    args.insert(args.begin(), ip_path_);
    auto result = linux_tools::run_process(args, false);
    if (!result || result->exit_code != 0) return {};
    return result->output;
  }

  // netsh adds DNS servers one by one; resolvectl takes the whole list, so the list of
  // each interface is kept here. Without a resolver service the servers are skipped.
  Result<ToolOutput> apply_dns(const Translation& change) {
    std::vector<std::string> argv{resolvectl_path_, "dns", change.interface_name};
    {
      std::lock_guard lock(dns_mutex_);
      // The list is kept even without resolvectl, so later additions still build on the earlier
      // servers.
      std::vector<std::string>& servers = dns_servers_[change.interface_name];
      linux_tools::apply_dns_change(change, servers);
      argv.insert(argv.end(), servers.begin(), servers.end());
    }
    // Without resolvectl, the change is reported as done but nothing runs.
    if (resolvectl_path_.empty()) return ToolOutput{0, ""};
    auto result = linux_tools::run_process(argv, true);
    if (!result) return std::move(result).take_error();
    return ToolOutput{result->exit_code, decode_tool_output(result->output)};
  }

  // An empty path stands for ip not found, which the check in run turns into ENOENT.
  const std::string ip_path_ =
      linux_tools::find_program({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
  const std::string resolvectl_path_ =
      linux_tools::find_program({"/usr/bin/resolvectl", "/bin/resolvectl"});
  std::mutex dns_mutex_;
  std::map<std::string, std::vector<std::string>> dns_servers_;
};

}  // namespace

ToolRunner& system_tool_runner() {
  // One runner serves the whole process, so the DNS lists persist across calls; it is built on
  // first use.
  static LinuxToolRunner runner;
  return runner;
}

}  // namespace nuvra::platform
