// MAC1/MAC2 on handshake messages and the cookie that proves an initiator's address.
//
// MAC1 = MAC(HASH("mac1----" || receiver public key), message up to MAC1) shows the
// sender knows the receiver's public key. MAC2 = MAC(cookie, message up to MAC2) is
// non-zero only once the receiver, under load, has handed out a cookie in a cookie reply
// (XChaCha20-Poly1305 under HASH("cookie--" || its public key), bound to the MAC1 it
// answers).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "wg/constants.h"
#include "wg/crypto.h"
#include "wg/engine_error.h"
#include "wg/environment.h"
#include "wg/key.h"

namespace nuvra::wg {

using std::chrono::nanoseconds;

// Keys derived from one public key.
struct MacKeys {
  Hash mac1{};
  SecretKey cookie;
  explicit MacKeys(const Key& public_key);
};

// The sending side, keyed by the peer's public key: stamps our handshake messages and
// keeps the cookie the peer gave us.
class CookieSender {
 public:
  explicit CookieSender(const Key& peer_public) : keys_(peer_public) {}

  // `message` is a whole initiation or response; fills its last 32 bytes.
  void add_macs(std::span<std::uint8_t> message, nanoseconds now);

  // Accepts a cookie reply to the last message we stamped.
  EngineError consume_reply(std::span<const std::uint8_t, COOKIE_REPLY_BYTES> reply,
                            nanoseconds now);

 private:
  MacKeys keys_;
  std::optional<Mac> last_mac1_;
  std::optional<std::uint32_t> last_sender_;
  SecretKey cookie_;
  std::optional<nanoseconds> cookie_received_;
};

// The receiving side, keyed by our own public key: checks MACs and hands out cookies.
// The engine talks to one peer over a connected socket and sees no source address, so
// cookies are bound to the rotating secret alone.
class CookieChecker {
 public:
  explicit CookieChecker(const Key& own_public) : keys_(own_public) {}

  bool mac1_valid(std::span<const std::uint8_t> message) const;
  bool mac2_valid(std::span<const std::uint8_t> message, nanoseconds now, RandomSource& random);

  // Writes a cookie reply to `message` (whose MAC1 was valid).
  void make_reply(std::span<const std::uint8_t> message,
                  std::span<std::uint8_t, COOKIE_REPLY_BYTES> reply, nanoseconds now,
                  RandomSource& random);

 private:
  Mac current_cookie(nanoseconds now, RandomSource& random);

  MacKeys keys_;
  SecretKey secret_;
  std::optional<nanoseconds> secret_made_;
};

}  // namespace nuvra::wg
