// Waiting for a condition that other processes or threads bring about: the one poll of
// the rig.
#pragma once

#include <chrono>
#include <thread>

namespace nuvra::rig {

// Checks `done` every 20 ms until it holds or `limit` has passed; true when it held.
template <typename Predicate>
bool eventually(std::chrono::milliseconds limit, Predicate done) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace nuvra::rig
