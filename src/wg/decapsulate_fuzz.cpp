// Feeds arbitrary datagrams to an engine that has a live session, so every message
// parser and the transport path see hostile input.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wg/engine.h"
#include "wg/test_support.h"

namespace {

using nuvra::wg::Action;
using nuvra::wg::Engine;
using nuvra::wg::Key;

// Two engines sharing one fake clock, with seeded random sources so every run is reproducible; `a`
// is the one the fuzzer attacks.
struct Pair {
  nuvra::wg::testing::FakeClock clock;
  nuvra::wg::testing::SeededRandom random_a{1};
  nuvra::wg::testing::SeededRandom random_b{2};
  std::unique_ptr<Engine> a;
  std::unique_ptr<Engine> b;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(nuvra::wg::MAX_DATAGRAM_BYTES);

  Pair() {
    Key key_a{}, key_b{};
    key_a.fill(3);
    key_b.fill(4);
    // `a` initiates and has a 25-second persistent keepalive, so its keepalive timer runs during
    // fuzzing.
    a = std::move(Engine::create(nuvra::wg::SecretKey(key_a), nuvra::wg::public_key_of(key_b),
                                 std::nullopt, 25, clock, random_a))
            .value();
    b = std::move(Engine::create(nuvra::wg::SecretKey(key_b), nuvra::wg::public_key_of(key_a),
                                 std::nullopt, std::nullopt, clock, random_b))
            .value();
    // One full handshake, initiation then response, leaves `a` with a current session, so
    // transport messages reach decryption instead of stopping at the index lookup.
    auto init = a->handshake_initiation(out, false);
    std::vector<std::uint8_t> message(init.data.begin(), init.data.end());
    auto response = b->decapsulate(message, out);
    message.assign(response.data.begin(), response.data.end());
    a->decapsulate(message, out);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the key setup and the handshake run once and later inputs hit an engine whose state
  // carries over between inputs.
  static Pair pair;
  auto outcome = pair.a->decapsulate(std::span(data, size), pair.out);
  // Drains the follow-up sends as the engine contract asks, capped at eight so one input cannot
  // loop for long.
  for (int i = 0; i < 8 && outcome.action == Action::write_to_network; ++i) {
    outcome = pair.a->decapsulate({}, pair.out);
  }
  // Moves time forward by the input size in milliseconds, so the timer checks see time passing
  // that depends on the input.
  pair.clock.advance(std::chrono::milliseconds(size));
  pair.a->update_timers(pair.out);
  return 0;
}
