// Helpers played by threads of a test, over real loopback connections: a launcher for
// HelperClient whose "helper" connects back, proves itself and follows a script.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vpn_ipc/helper_link.h"
#include "vpn_ipc/line_reader.h"

namespace nuvra::testing {

// One end of a connection as a played helper sees it.
struct HelperEnd {
  std::unique_ptr<platform::TcpStream> writer;
  std::unique_ptr<vpn_ipc::LineReader> reader;

  static HelperEnd connect(std::uint16_t port) {
    auto stream = platform::connect_loopback(port);
    if (!stream) {
      ADD_FAILURE() << stream.error();
      return {};
    }
    auto writer = (*stream)->duplicate();
    if (!writer) {
      ADD_FAILURE() << writer.error();
      return {};
    }
    return {std::move(*writer), std::make_unique<vpn_ipc::LineReader>(std::move(*stream))};
  }
  void send(std::string_view text) {
    if (writer) (void)writer->write_text(text);
  }
  // The next line without its "\n"; nothing once the window process has closed.
  std::optional<std::string> next() {
    std::string line;
    if (!reader || !reader->read_line(line) || line.empty()) return std::nullopt;
    if (line.back() == '\n') line.pop_back();
    return line;
  }
};

// The reply to each request; nothing makes the helper close instead, and a reply without
// its "\n" is followed by the close.
using Script = std::function<std::optional<std::string>(const std::string& request)>;

inline Script always(std::string reply) {
  return [reply](const std::string&) { return std::optional<std::string>(reply); };
}

class PlayedHelpers {
 public:
  // Join before destruction, after the client that linked them is gone.
  ~PlayedHelpers() { join(); }

  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  using Launched = std::chrono::steady_clock::time_point;

  // A launcher whose helper runs `play` on its own thread with the port and token, and
  // whose elevation step ends as it is launched, on `now`'s clock. A refused launch
  // starts no helper.
  vpn_ipc::HelperLauncher launcher(std::function<void(std::uint16_t, const std::string&)> play,
                                   bool refused = false,
                                   vpn_ipc::SteadyNow now = std::chrono::steady_clock::now) {
    const auto state = refused ? platform::LaunchState::refused : platform::LaunchState::started;
    return stepped_launcher(
        std::move(play),
        [state](Launched launched) {
          return platform::LaunchStatus{state, launched};
        },
        std::move(now));
  }

  // The same, with an elevation step that reports `status(the time of the launch)` as it
  // goes (a prompt answered late, a late refusal); `play` runs unless the launch is
  // refused at once.
  vpn_ipc::HelperLauncher stepped_launcher(
      std::function<void(std::uint16_t, const std::string&)> play,
      std::function<platform::LaunchStatus(Launched)> status,
      vpn_ipc::SteadyNow now = std::chrono::steady_clock::now) {
    return [this, play, status, now](
               std::uint16_t port,
               const std::string& token) -> Result<std::unique_ptr<platform::HelperLaunch>> {
      ++launches;
      last_port = port;
      auto launch = std::make_unique<SteppedLaunch>(status, now());
      if (launch->status().state != platform::LaunchState::refused) {
        threads_.emplace_back(play, port, token);
      }
      return std::unique_ptr<platform::HelperLaunch>(std::move(launch));
    };
  }

  // A helper that proves itself and serves `script`, recording the requests it got.
  vpn_ipc::HelperLauncher serving(Script script) {
    return launcher([this, script](std::uint16_t port, const std::string& token) {
      HelperEnd end = HelperEnd::connect(port);
      end.send(token + "\n");
      while (auto request = end.next()) {
        record(*request);
        const auto reply = script(*request);
        if (!reply) return;
        end.send(*reply);
        if (!reply->ends_with('\n')) return;
      }
    });
  }

  void record(const std::string& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::atomic<int> launches{0};
  std::atomic<std::uint16_t> last_port{0};

 private:
  class SteppedLaunch final : public platform::HelperLaunch {
   public:
    SteppedLaunch(std::function<platform::LaunchStatus(Launched)> status, Launched launched)
        : status_(std::move(status)), launched_(launched) {}
    platform::LaunchStatus status() override { return status_(launched_); }

   private:
    std::function<platform::LaunchStatus(Launched)> status_;
    Launched launched_;
  };

  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
};

}  // namespace nuvra::testing
