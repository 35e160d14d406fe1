// Starting a thread, as a seam: the command runtime's pool, the start-up clean-up and the
// reaper of a child process take a ThreadStarter, so tests can play a system that refuses a
// thread.
#pragma once

#include <functional>
#include <thread>

namespace nuvra::platform {

// Starts a thread running `body`; throws std::system_error when the system refuses one,
// as std::thread's constructor does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// The system's own thread start.
inline std::thread start_system_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace nuvra::platform
