// What one engine call tells its caller to do next.
#pragma once

#include <cstdint>
#include <span>

#include "wg/engine_error.h"

namespace nuvra::wg {

enum class Action {
  done,                // nothing to do
  error,               // see Outcome::error; the input is dropped
  write_to_network,    // send Outcome::data to the peer
  write_to_tunnel_v4,  // write the IPv4 packet Outcome::data to the adapter
  write_to_tunnel_v6,  // write the IPv6 packet Outcome::data to the adapter
};

// What a call produced. `data` points into the caller's output buffer and is valid until
// the next call that writes into that buffer.
struct Outcome {
  Action action = Action::done;
  std::span<std::uint8_t> data;
  EngineError error = EngineError::none;
};

}  // namespace nuvra::wg
