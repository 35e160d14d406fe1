// Fakes for the engine's clock and random source, shared by the tests.
#pragma once

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wg/environment.h"

namespace nuvra::wg::testing {

class FakeClock : public Clock {
 public:
  std::chrono::nanoseconds now() const override { return now_; }
  // A fixed base plus now_, so advance() moves the monotonic clock and the wall clock together.
  std::chrono::system_clock::time_point wall_time() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
  }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  std::chrono::nanoseconds now_{std::chrono::hours(1)};
};

// Reproducible bytes: a ChaCha20 stream from a fixed seed.
class SeededRandom : public RandomSource {
 public:
  // The ChaCha20 key is 32 copies of the seed byte, so seeds 1 and 2 give two unrelated streams.
  explicit SeededRandom(std::uint8_t seed) { seed_.fill(seed); }
  void fill(std::span<std::uint8_t> out) override {
    if (out.empty()) return;
    std::array<std::uint8_t, 8> nonce{};
    // The nonce is the call count in little-endian order, so each fill gets new bytes, while the
    // same seed and the same call sequence reproduce them exactly.
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(calls_ >> (8 * i));
    ++calls_;
    crypto_stream_chacha20(out.data(), out.size(), nonce.data(), seed_.data());
  }

 private:
  std::array<std::uint8_t, 32> seed_{};
  std::uint64_t calls_ = 0;
};

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  // Half the input length is the most bytes the text can yield. The vector is then trimmed to the
  // count libsodium reports, so a conversion that stops early gives a shorter result.
  std::vector<std::uint8_t> out(hex.size() / 2);
  std::size_t written = 0;
  sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &written, nullptr);
  out.resize(written);
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  // sodium_bin2hex writes a terminating zero, so one extra char is reserved and then dropped.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

}  // namespace nuvra::wg::testing
