/*
 * Puts MAC1 and MAC2 on outgoing handshake messages, checks them on incoming ones, and moves a
 * cookie from a loaded receiver to the sender. The sender remembers the MAC1 and sender index of
 * its last stamped message, accepts a cookie reply only for that message, and then keys MAC2 with
 * the cookie for COOKIE_REFRESH_TIME. The checker derives cookies from a secret it redraws on that
 * same period.
 */
#include "wg/cookie.h"

#include <sodium.h>

#include <algorithm>

#include "wg/wire.h"

namespace nuvra::wg {
namespace {

Bytes text(std::string_view s) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The MACs sit in the last 32 bytes of both handshake messages.
std::size_t mac1_offset(std::span<const std::uint8_t> message) {
  // For the 148-byte initiation MAC1 starts at 116 and MAC2 at 132; for the 92-byte response at 60
  // and 76.
  return message.size() - 2 * MAC_BYTES;
}
std::size_t mac2_offset(std::span<const std::uint8_t> message) {
  return message.size() - MAC_BYTES;
}

// sodium_memcmp takes the same time wherever the bytes differ.
bool mac_equal(const Mac& expected, std::span<const std::uint8_t> actual) {
  return sodium_memcmp(expected.data(), actual.data(), MAC_BYTES) == 0;
}

}  // namespace

MacKeys::MacKeys(const Key& public_key)
    : mac1(hash({text(LABEL_MAC1), public_key})), cookie(hash({text(LABEL_COOKIE), public_key})) {}

void CookieSender::add_macs(std::span<std::uint8_t> message, nanoseconds now) {
  const std::size_t at1 = mac1_offset(message);
  const std::size_t at2 = mac2_offset(message);
  const Mac mac1 = mac(keys_.mac1, message.first(at1));
  // MAC1 is written before MAC2 is computed, because MAC2 covers the message up to and including
  // MAC1.
  std::copy(mac1.begin(), mac1.end(), message.begin() + static_cast<std::ptrdiff_t>(at1));
  // A cookie received at 10 s still keys MAC2 at 125 s but not at 130 s, when MAC2 goes out as
  // zeros.
  const bool cookie_fresh = cookie_received_ && now - *cookie_received_ < COOKIE_REFRESH_TIME;
  const Mac mac2 = cookie_fresh ? mac(cookie_.bytes().first(MAC_BYTES), message.first(at2)) : Mac{};
  std::copy(mac2.begin(), mac2.end(), message.begin() + static_cast<std::ptrdiff_t>(at2));
  last_mac1_ = mac1;
  last_sender_ = read_u32(message, 4);
}

EngineError CookieSender::consume_reply(std::span<const std::uint8_t, COOKIE_REPLY_BYTES> reply,
                                        nanoseconds now) {
  // Refused when nothing stamped awaits a reply, including after a reply was consumed, or when the
  // receiver field is not our last sender index.
  if (!last_mac1_ || read_u32(reply, cookie_reply::RECEIVER) != *last_sender_) {
    return EngineError::wrong_index;
  }
  const auto nonce = reply.subspan<cookie_reply::NONCE, XNONCE_BYTES>();
  const auto sealed = reply.subspan(cookie_reply::COOKIE, MAC_BYTES + AEAD_TAG_BYTES);
  SecretKey cookie;
  // The stamped message's MAC1 is the associated data, so a reply for another message fails and
  // the stored cookie stays unchanged.
  if (!xaead_decrypt(keys_.cookie, nonce, sealed, *last_mac1_,
                     cookie.mutable_bytes().first(MAC_BYTES))) {
    return EngineError::decryption_failed;
  }
  cookie_ = cookie;
  cookie_received_ = now;
  // A cookie answers one message only.
  last_mac1_.reset();
  return EngineError::none;
}

bool CookieChecker::mac1_valid(std::span<const std::uint8_t> message) const {
  const std::size_t at1 = mac1_offset(message);
  return mac_equal(mac(keys_.mac1, message.first(at1)), message.subspan(at1, MAC_BYTES));
}

bool CookieChecker::mac2_valid(std::span<const std::uint8_t> message, nanoseconds now,
                               RandomSource& random) {
  const std::size_t at2 = mac2_offset(message);
  const Mac cookie = current_cookie(now, random);
  return mac_equal(mac(cookie, message.first(at2)), message.subspan(at2, MAC_BYTES));
}

void CookieChecker::make_reply(std::span<const std::uint8_t> message,
                               std::span<std::uint8_t, COOKIE_REPLY_BYTES> reply, nanoseconds now,
                               RandomSource& random) {
  std::fill(reply.begin(), reply.end(), 0);
  write_u32(reply, 0, MESSAGE_COOKIE_REPLY);
  write_u32(reply, cookie_reply::RECEIVER, read_u32(message, 4));
  auto nonce = reply.subspan<cookie_reply::NONCE, XNONCE_BYTES>();
  random.fill(nonce);
  const Mac cookie = current_cookie(now, random);
  // The incoming message's MAC1 is the associated data, the binding consume_reply checks.
  xaead_encrypt(keys_.cookie, nonce, cookie, message.subspan(mac1_offset(message), MAC_BYTES),
                reply.subspan(cookie_reply::COOKIE, MAC_BYTES + AEAD_TAG_BYTES));
}

Mac CookieChecker::current_cookie(nanoseconds now, RandomSource& random) {
  // Drawn on first use and redrawn once 120 s old; with no source address, the cookie is a MAC of
  // empty input under this secret.
  if (!secret_made_ || now - *secret_made_ >= COOKIE_REFRESH_TIME) {
    random.fill(secret_.mutable_bytes());
    secret_made_ = now;
  }
  return mac(secret_.bytes(), {});
}

}  // namespace nuvra::wg
