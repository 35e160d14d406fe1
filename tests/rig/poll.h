// Waiting for a condition that other processes bring about.
#pragma once

#include <chrono>
#include <thread>

namespace nuvra::rig {

// Checks `predicate` every 100 ms until it holds or `limit` has passed; its last answer.
template <typename Predicate>
bool eventually(std::chrono::milliseconds limit, Predicate predicate) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return predicate();
}

}  // namespace nuvra::rig
