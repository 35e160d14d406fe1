// The window process's side of the helper link: starting the elevated helper, proving
// its connection with a one-time token, and exchanging one request and one reply at a
// time over it.
//
// Locks: the prepare lock is held for a whole prepare (so two never start two
// helpers); the link lock for one whole request and reply. Order: prepare before link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/helper_process.h"
#include "platform/loopback.h"
#include "vpn_ipc/line_reader.h"
#include "vpn_ipc/protocol.h"

namespace nuvra::vpn_ipc {

using namespace std::chrono_literals;

inline constexpr int HELPER_LISTEN_BACKLOG = 128;
inline constexpr std::size_t HELPER_TOKEN_BYTES = 32;
// Counted from the end of the elevation step, not from the launch: the prompt may stay
// open as long as the user likes. Fixed when that step ends, so a stray connection read
// meanwhile cannot move it; it is looked at only when no connection waits, so a
// connection that never sends its line may cost up to its token wait beyond it.
inline constexpr std::chrono::milliseconds HELPER_CONNECT_DEADLINE = 20s;
inline constexpr std::chrono::milliseconds HELPER_ACCEPT_POLL = 100ms;
inline constexpr std::chrono::milliseconds HELPER_TOKEN_TIMEOUT = 5s;
inline constexpr std::chrono::milliseconds HELPER_REPLY_TIMEOUT = 90s;
inline constexpr std::chrono::milliseconds HELPER_DOWN_REPLY_TIMEOUT = 30s;
inline constexpr std::chrono::milliseconds HELPER_DRAIN_TIME = 5s;

// Starts a helper that will connect to 127.0.0.1:port and send `token`.
using HelperLauncher = std::function<Result<std::unique_ptr<platform::HelperLaunch>>(
    std::uint16_t port, const std::string& token)>;

using ElevatedStarter = std::function<Result<std::unique_ptr<platform::HelperLaunch>>(
    const platform::HelperLaunchRequest&)>;

// Starts `program` (the running executable for the window process) elevated, through
// `starter`. Its failures, and a launch that fails later, are "powershell: {}".
HelperLauncher elevated_launcher(std::optional<std::filesystem::path> program = std::nullopt,
                                 ElevatedStarter starter = platform::start_elevated_helper);

// The steady clock's time now; the connect deadline and the drain are measured with it.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// How long the link waits at each step.
struct HelperWaits {
  // How long a started helper has to connect back and prove itself, from the end of the
  // elevation step as the launch reports it.
  std::chrono::milliseconds connect_deadline = HELPER_CONNECT_DEADLINE;
  // The receive time-out while a connection's token line is awaited.
  std::chrono::milliseconds token = HELPER_TOKEN_TIMEOUT;
  // The receive time-out of an established link: each reply.
  std::chrono::milliseconds reply = HELPER_REPLY_TIMEOUT;
  // The receive time-out for the reply to the last "down".
  std::chrono::milliseconds down_reply = HELPER_DOWN_REPLY_TIMEOUT;
  // The longest time leftovers are read after sending has been shut down.
  std::chrono::milliseconds drain = HELPER_DRAIN_TIME;
};

// One window process's link to its helper.
class HelperClient {
 public:
  explicit HelperClient(HelperLauncher launcher, HelperWaits waits = {},
                        SteadyNow now = std::chrono::steady_clock::now);

  // true: a helper is linked (already, or newly started and proven). false: the elevation
  // was refused. Errors: "loopback: {}", "token: {}", "powershell: {}", "o ajudante da
  // VPN não respondeu", or the system's text of a failed socket step.
  Result<bool> prepare();
  bool linked();
  // One exchange. Any failure empties the link (closing it, so the helper takes its
  // tunnel down and exits): "VPN não preparada", "o ajudante da VPN encerrou", the
  // system's text of a failed write or read (time-out included), or the JSON reader's
  // text. The request's line is written through secret_line, since an "up" request
  // carries a private key; the request itself, and the reply, are the caller's to wipe.
  Result<nlohmann::json> request(const HelperRequest& request);
  // Takes the link out, asks the helper for a last "down", waits for its reply (the down
  // reply's time-out at most), shuts down sending and drains what is left (the drain time
  // at most), then closes.
  void shutdown();

 private:
  struct Link {
    std::unique_ptr<platform::TcpStream> stream;
    LineReader reader;
  };

  Result<bool> accept_helper(platform::LoopbackListener& listener, platform::HelperLaunch& launch,
                             const std::string& token);

  HelperLauncher launcher_;
  const HelperWaits waits_;
  const SteadyNow now_;
  std::mutex prepare_mutex_;
  std::mutex link_mutex_;
  std::optional<Link> link_;  // guarded by link_mutex_
};

// The window process's one client, on the elevated launcher of its own executable.
HelperClient& process_helper_client();

// Stops the helper before an installer replaces the executable; never fails, returns
// within about 35 s even when the helper does not answer. Without a link it does nothing.
void shutdown_helper();

}  // namespace nuvra::vpn_ipc
