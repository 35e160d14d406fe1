// The host command table: the page's thirteen commands by name, how their arguments are
// read, and how every call is answered exactly once.
//
// The three secure-store commands run inline on the event-loop thread. The other ten are
// tasks: a task worker of the runtime reads the arguments and makes the command's checks,
// then the body runs on the blocking pool and the answer goes back through the
// invocation. A command whose body is not given is unknown ("Command {} not found").
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/result.h"
#include "main/runtime.h"
#include "net/records.h"
#include "platform/credential_store.h"
#include "webview/command.h"

namespace nuvra::main {

struct VpnUpArgs {
  std::string config;
  std::string name;
  bool managed = false;
};

// Sends one message on the call's progress channel, in order.
using ChannelSender = std::function<void(nlohmann::ordered_json message)>;

// The bodies of the task commands; each runs on the blocking pool and returns the
// success value or the error text that the page receives unchanged.
struct CommandBodies {
  using NoArgs = std::function<Result<nlohmann::ordered_json>()>;
  std::function<Result<nlohmann::ordered_json>(net::HttpFetchRequest)> http_fetch;
  NoArgs vpn_prepare;
  NoArgs vpn_consented;
  std::function<Result<nlohmann::ordered_json>(VpnUpArgs)> vpn_up;
  NoArgs vpn_down;
  NoArgs vpn_status;
  NoArgs vpn_wg_public_key;
  NoArgs vpn_handshake_age;
  std::function<Result<nlohmann::ordered_json>(IpAddress)> vpn_unpin_endpoint;
  std::function<Result<nlohmann::ordered_json>(ChannelSender)> update_install;
};

// What the handler works with; everything must outlive the handler and the runtime's jobs.
struct CommandServices {
  Runtime& runtime;
  platform::CredentialStore& store;
  // Set while an update installs; set and cleared only by atomic exchange.
  std::atomic<bool>& update_busy;
  CommandBodies bodies;
};

webview::CommandHandler make_command_handler(CommandServices services);

// The window process's flag that an update is running.
inline std::atomic<bool> update_busy{false};

// The window process's runtime: task workers only read arguments; bodies block on
// network, helper or installer work, so the blocking pool grows with the calls in flight
// and its ceiling only stops a runaway.
inline constexpr std::size_t PROCESS_TASK_WORKERS = 2;
inline constexpr std::size_t PROCESS_BLOCKING_CEILING = 256;

// The window process's handler: the system credential store, the process's runtime and
// the bodies built into this executable.
void invoke_handler(std::shared_ptr<webview::Invocation> invocation);

}  // namespace nuvra::main
