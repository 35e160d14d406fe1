/*
 * Tests the engine end to end with two engines, A and B, each holding the other's static public
 * key as its peer. Every datagram one engine produces is handed to the other through the fixture's
 * deliver helper. A shared FakeClock lets tests step past the timer constants, and seeded random
 * sources make each run produce the same bytes. deliver keeps calling decapsulate with empty input
 * while the engine answers write_to_network, which is how several datagrams produced by one input
 * are drained. The tests cover the handshake, queueing, the replay window, rekey and expiry
 * timers, keepalives, cookie replies, small buffers and malformed input.
 */
#include "wg/engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "wg/constants.h"
#include "wg/crypto.h"
#include "wg/test_support.h"

namespace nuvra::wg {
namespace {

using namespace std::chrono_literals;
using Buffer = std::vector<std::uint8_t>;
using testing::FakeClock;
using testing::SeededRandom;

// Wraps an optional raw key as an optional SecretKey, so a test can pass std::nullopt to mean no
// preshared key.
std::optional<SecretKey> secret(const std::optional<Key>& key) {
  if (!key) return std::nullopt;
  return SecretKey(*key);
}

// Gives the same key for the same seed, so key_of(1) is always A's private key and key_of(2) B's,
// and public_key_of(key_of(n)) gives the matching peer key.
Key key_of(std::uint8_t seed) {
  Key key{};
  SeededRandom random(seed);
  random.fill(key);
  return key;
}

// A minimal IPv4 packet of `size` bytes whose payload carries `tag`.
Buffer ipv4_packet(std::size_t size, std::uint8_t tag) {
  // Filling every byte with tag lets a test compare the received packet with the one it sent.
  Buffer packet(size, tag);
  // Byte 0 gives version 4 with a minimal header, and bytes 2-3 hold the big-endian total length;
  // for example, size 61 gives 0x00 and 0x3d.
  packet[0] = 0x45;
  packet[2] = static_cast<std::uint8_t>(size >> 8);
  packet[3] = static_cast<std::uint8_t>(size);
  return packet;
}

Buffer ipv6_packet(std::size_t payload, std::uint8_t tag) {
  // The IPv6 fixed header is 40 bytes, so ipv6_packet(100, ...) is 140 bytes long; bytes 4-5 carry
  // the big-endian payload length and not the total length.
  Buffer packet(40 + payload, tag);
  packet[0] = 0x60;
  packet[4] = static_cast<std::uint8_t>(payload >> 8);
  packet[5] = static_cast<std::uint8_t>(payload);
  return packet;
}

// Takes an owned copy of the outcome's bytes, which the test keeps across later calls that are
// given the same out buffer.
Buffer copy(const Outcome& outcome) { return Buffer(outcome.data.begin(), outcome.data.end()); }

struct Peer {
  std::unique_ptr<Engine> engine;
  // One output buffer of MAX_DATAGRAM_BYTES per engine, passed to every call made on that engine.
  Buffer out = Buffer(MAX_DATAGRAM_BYTES);
};

// Two engines, A and B, sharing one fake clock.
class EnginePairTest : public ::testing::Test {
 protected:
  // A uses key 1 with peer key 2, and B uses the reverse; only A can be given a persistent
  // keepalive. Calling make again replaces both engines, keeping the same clock and random
  // sources.
  void make(std::optional<Key> psk_a = std::nullopt, std::optional<Key> psk_b = std::nullopt,
            std::optional<std::uint16_t> keepalive_a = std::nullopt) {
    auto a = Engine::create(SecretKey(key_of(1)), public_key_of(key_of(2)), secret(psk_a),
                            keepalive_a, clock_, random_a_);
    auto b = Engine::create(SecretKey(key_of(2)), public_key_of(key_of(1)), secret(psk_b),
                            std::nullopt, clock_, random_b_);
    // In a void helper, ASSERT_TRUE only leaves make, but it still marks the test as failed.
    ASSERT_TRUE(a.ok() && b.ok());
    a_.engine = std::move(a).value();
    b_.engine = std::move(b).value();
  }

  void SetUp() override { make(); }

  // Gives `datagram` to `to`, then drains it; returns every datagram it had to send and
  // the final outcome's copy in `last`.
  std::vector<Buffer> deliver(Peer& to, const Buffer& datagram, Outcome* last = nullptr) {
    std::vector<Buffer> sent;
    Outcome outcome = to.engine->decapsulate(datagram, to.out);
    // A write_to_network answer means more output may follow, so the loop calls again with empty
    // input until the engine returns anything else.
    while (outcome.action == Action::write_to_network) {
      sent.push_back(copy(outcome));
      outcome = to.engine->decapsulate({}, to.out);
    }
    if (last != nullptr) *last = outcome;
    return sent;
  }

  // A initiates; returns what A sent after the response (its confirming datagrams).
  std::vector<Buffer> handshake() {
    const Outcome init = a_.engine->handshake_initiation(a_.out, false);
    EXPECT_EQ(init.action, Action::write_to_network);
    const auto response = deliver(b_, copy(init));
    // B must answer the initiation with exactly one response. What A then sends back are its
    // confirming datagrams: either a keepalive or any queued packets.
    EXPECT_EQ(response.size(), 1u);
    // Avoids indexing an empty vector after the non-fatal EXPECT above has failed.
    if (response.empty()) return {};
    return deliver(a_, response[0]);
  }

  void establish() {
    const auto confirm = handshake();
    ASSERT_EQ(confirm.size(), 1u);
    Outcome last;
    // B takes A's confirming keepalive, sends nothing and ends in done, which leaves both sides
    // with a working session.
    EXPECT_TRUE(deliver(b_, confirm[0], &last).empty());
    EXPECT_EQ(last.action, Action::done);  // the keepalive
  }

  Buffer send(Peer& from, const Buffer& packet) {
    const Outcome outcome = from.engine->encapsulate(packet, from.out);
    EXPECT_EQ(outcome.action, Action::write_to_network);
    return copy(outcome);
  }

  // Both engines share this clock, so advancing it moves the timers of both peers together.
  FakeClock clock_;
  // Different seeds make A and B draw different ephemeral keys and indexes.
  SeededRandom random_a_{11};
  SeededRandom random_b_{22};
  Peer a_, b_;
};

TEST_F(EnginePairTest, HandshakeThenDataBothWays) {
  // No handshake has completed yet, so the optional is empty. After establish, both sides read
  // zero because the fake clock has not moved.
  EXPECT_FALSE(a_.engine->time_since_last_handshake());
  establish();
  EXPECT_EQ(a_.engine->time_since_last_handshake(), 0ns);
  EXPECT_EQ(b_.engine->time_since_last_handshake(), 0ns);

  const Buffer v4 = ipv4_packet(61, 0xab);
  Outcome got;
  deliver(b_, send(a_, v4), &got);
  ASSERT_EQ(got.action, Action::write_to_tunnel_v4);
  EXPECT_EQ(copy(got), v4);

  const Buffer v6 = ipv6_packet(100, 0xcd);
  deliver(a_, send(b_, v6), &got);
  ASSERT_EQ(got.action, Action::write_to_tunnel_v6);
  EXPECT_EQ(copy(got), v6);

  clock_.advance(3s);
  EXPECT_EQ(a_.engine->time_since_last_handshake(), 3s);
}

TEST_F(EnginePairTest, PresharedKeyMustMatch) {
  Key psk{};
  psk[0] = 42;
  // other differs from psk only in byte 1.
  Key other = psk;
  other[1] = 1;
  make(psk, psk);
  establish();

  make(psk, other);
  const Outcome init = a_.engine->handshake_initiation(a_.out, false);
  const auto response = deliver(b_, copy(init));
  ASSERT_EQ(response.size(), 1u);  // the responder cannot tell before the psk step
  Outcome last;
  deliver(a_, response[0], &last);
  // A finds the mismatch when the tag on the response's empty payload fails in consume_response,
  // and no handshake is recorded.
  EXPECT_EQ(last.action, Action::error);
  EXPECT_EQ(last.error, EngineError::decryption_failed);
  EXPECT_FALSE(a_.engine->time_since_last_handshake());
}

TEST_F(EnginePairTest, PacketsQueuedBeforeTheHandshakeAreSentInOrderAfterIt) {
  // With no session, encapsulate queues the packet and returns an initiation of INITIATION_BYTES
  // in its place.
  const Outcome init = a_.engine->encapsulate(ipv4_packet(40, 1), a_.out);
  ASSERT_EQ(init.action, Action::write_to_network);
  EXPECT_EQ(init.data.size(), INITIATION_BYTES);
  const Buffer initiation = copy(init);
  for (std::uint8_t tag = 2; tag <= 3; ++tag) {
    // An initiation is already out, so later packets only join the queue and nothing needs
    // sending.
    EXPECT_EQ(a_.engine->encapsulate(ipv4_packet(40, tag), a_.out).action, Action::done);
  }
  const auto response = deliver(b_, initiation);
  ASSERT_EQ(response.size(), 1u);
  const auto queued = deliver(a_, response[0]);
  // A confirms with the three queued packets in order, and no separate keepalive is sent.
  ASSERT_EQ(queued.size(), 3u);
  for (std::uint8_t tag = 1; tag <= 3; ++tag) {
    Outcome got;
    deliver(b_, queued[tag - 1], &got);
    ASSERT_EQ(got.action, Action::write_to_tunnel_v4);
    EXPECT_EQ(copy(got), ipv4_packet(40, tag));
  }
}

TEST_F(EnginePairTest, QueueKeepsOnlyTheNewestPackets) {
  const Buffer initiation = copy(a_.engine->encapsulate(ipv4_packet(30, 0), a_.out));
  // Tags 0 through MAX_QUEUED_PACKETS+4 make MAX_QUEUED_PACKETS+5 packets. If only the newest
  // MAX_QUEUED_PACKETS are kept, the oldest one delivered carries tag 5.
  for (std::size_t i = 1; i < MAX_QUEUED_PACKETS + 5; ++i) {
    a_.engine->encapsulate(ipv4_packet(30, static_cast<std::uint8_t>(i)), a_.out);
  }
  // at(0) throws if B answers with nothing, instead of reading out of range.
  const auto queued = deliver(a_, deliver(b_, initiation).at(0));
  ASSERT_EQ(queued.size(), MAX_QUEUED_PACKETS);
  Outcome got;
  deliver(b_, queued.front(), &got);
  EXPECT_EQ(copy(got), ipv4_packet(30, 5));
}

TEST_F(EnginePairTest, ReplayedAndTooOldCountersAreRefused) {
  establish();
  const Buffer first = send(a_, ipv4_packet(20, 1));
  std::vector<Buffer> later;
  // Puts 2100 counters after first, so delivering the last one moves B's window far past first's
  // counter.
  for (int i = 0; i < 2100; ++i) later.push_back(send(a_, ipv4_packet(20, 2)));

  Outcome got;
  // later[5] arrives before later[2]; the older but unseen counter is still accepted, while a
  // second copy of later[5] is not.
  deliver(b_, later[5], &got);
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);
  deliver(b_, later[5], &got);
  EXPECT_EQ(got.error, EngineError::duplicate_counter);
  deliver(b_, later[2], &got);  // reordered but inside the window
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);

  deliver(b_, later.back(), &got);
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);
  deliver(b_, first, &got);  // 2100 behind the newest: outside the window
  EXPECT_EQ(got.error, EngineError::duplicate_counter);
}

TEST_F(EnginePairTest, TamperedOrMisaddressedTransportIsRefused) {
  establish();
  Buffer datagram = send(a_, ipv4_packet(20, 1));
  Buffer tampered = datagram;
  // Changing the final byte breaks authentication, so B reports decryption_failed.
  tampered.back() ^= 1;
  Outcome got;
  deliver(b_, tampered, &got);
  EXPECT_EQ(got.error, EngineError::decryption_failed);
  Buffer misaddressed = datagram;
  // The expected wrong_index shows that byte 4 lies in the receiver index, so B has no session
  // matching the changed value.
  misaddressed[4] ^= 0xff;
  deliver(b_, misaddressed, &got);
  EXPECT_EQ(got.error, EngineError::wrong_index);
  deliver(b_, datagram, &got);  // a failed forgery does not burn the counter
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);
}

TEST_F(EnginePairTest, ReplayedInitiationIsRefused) {
  const Buffer init = copy(a_.engine->handshake_initiation(a_.out, false));
  EXPECT_EQ(deliver(b_, init).size(), 1u);
  Outcome got;
  // The second copy carries the same timestamp, and answer_initiation refuses any timestamp that
  // is not strictly newer, so B sends nothing.
  EXPECT_TRUE(deliver(b_, init, &got).empty());
  EXPECT_EQ(got.error, EngineError::invalid_timestamp);
}

TEST_F(EnginePairTest, InitiationFromAnotherKeyIsRefused) {
  SeededRandom random(33);
  // The stranger uses key 3 but targets B, so B can decrypt its static key and then finds it is
  // not A's.
  auto stranger = Engine::create(SecretKey(key_of(3)), public_key_of(key_of(2)), std::nullopt,
                                 std::nullopt, clock_, random);
  ASSERT_TRUE(stranger.ok());
  Buffer out(MAX_DATAGRAM_BYTES);
  const Buffer init = copy((*stranger)->handshake_initiation(out, false));
  Outcome got;
  EXPECT_TRUE(deliver(b_, init, &got).empty());
  EXPECT_EQ(got.error, EngineError::wrong_key);
}

TEST_F(EnginePairTest, InitiatorRekeysWhenSendingAfterRekeyTime) {
  establish();
  // One second short of REKEY_AFTER_TIME the keys are not old enough; one second later, a send
  // makes the next update_timers call emit an initiation.
  clock_.advance(REKEY_AFTER_TIME - 1s);
  send(a_, ipv4_packet(20, 1));
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);
  clock_.advance(1s);
  send(a_, ipv4_packet(20, 2));
  const Outcome rekey = a_.engine->update_timers(a_.out);
  ASSERT_EQ(rekey.action, Action::write_to_network);
  EXPECT_EQ(rekey.data[0], MESSAGE_INITIATION);

  // The old session keeps working while the new handshake completes.
  const Buffer initiation = copy(rekey);
  // This packet is sealed before the new handshake completes, so it travels on the old session,
  // which B must still accept after switching.
  const Buffer old_session_packet = send(a_, ipv4_packet(20, 3));
  const auto response = deliver(b_, initiation);
  ASSERT_EQ(response.size(), 1u);
  const auto confirm = deliver(a_, response[0]);
  ASSERT_EQ(confirm.size(), 1u);
  Outcome got;
  deliver(b_, confirm[0], &got);
  EXPECT_EQ(got.action, Action::done);
  deliver(b_, old_session_packet, &got);  // previous session still receives
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);
  EXPECT_EQ(a_.engine->time_since_last_handshake(), 0ns);
}

TEST_F(EnginePairTest, TrafficDuringARekeyDoesNotAskForAnotherOne) {
  establish();
  clock_.advance(REKEY_AFTER_TIME);
  send(a_, ipv4_packet(20, 1));
  const Outcome rekey = a_.engine->update_timers(a_.out);
  ASSERT_EQ(rekey.action, Action::write_to_network);
  const Buffer initiation = copy(rekey);
  // Packets keep leaving on the old keys while the handshake is under way.
  send(a_, ipv4_packet(20, 2));
  const auto response = deliver(b_, initiation);
  ASSERT_EQ(response.size(), 1u);
  // A's confirmation reaches B, which completes the rekey on both sides.
  deliver(b_, deliver(a_, response[0]).at(0));

  // The new keys are fresh: no second handshake follows.
  clock_.advance(1s);
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);
}

TEST_F(EnginePairTest, SessionExpiresAfterRejectTime) {
  establish();
  const Buffer stale = send(b_, ipv4_packet(20, 1));
  // Once REJECT_AFTER_TIME has passed, the old keys serve neither direction: the stale datagram is
  // refused, and new data starts a handshake.
  clock_.advance(REJECT_AFTER_TIME);
  Outcome got;
  deliver(a_, stale, &got);
  EXPECT_EQ(got.action, Action::error);
  // Nothing can be sent with the old keys: the packet waits for a new handshake.
  const Outcome outcome = a_.engine->encapsulate(ipv4_packet(20, 2), a_.out);
  ASSERT_EQ(outcome.action, Action::write_to_network);
  EXPECT_EQ(outcome.data[0], MESSAGE_INITIATION);
}

TEST_F(EnginePairTest, RetriesAfterRekeyTimeoutAndGivesUpAfterAttemptTime) {
  const auto start = clock_.now();
  a_.engine->encapsulate(ipv4_packet(20, 1), a_.out);  // queued; initiation sent (and lost)
  // An initiation is already in flight, so a manual request returns done without sending.
  EXPECT_EQ(a_.engine->handshake_initiation(a_.out, false).action, Action::done);

  std::vector<std::chrono::nanoseconds> retries;
  std::optional<std::chrono::nanoseconds> gave_up;
  // Steps 10 ms at a time for at most 120 s, so each retry time is known only to within one step.
  while (!gave_up && clock_.now() - start < 120s) {
    clock_.advance(10ms);
    const Outcome outcome = a_.engine->update_timers(a_.out);
    if (outcome.action == Action::write_to_network) retries.push_back(clock_.now() - start);
    if (outcome.action == Action::error) {
      EXPECT_EQ(outcome.error, EngineError::connection_expired);
      gave_up = clock_.now() - start;
    }
  }
  ASSERT_FALSE(retries.empty());
  std::chrono::nanoseconds previous{};
  for (auto at : retries) {
    EXPECT_GE(at - previous, REKEY_TIMEOUT);
    // Each gap is REKEY_TIMEOUT plus random jitter of at most REKEY_TIMEOUT_JITTER_MAX, plus up to
    // one 10 ms step.
    EXPECT_LE(at - previous, REKEY_TIMEOUT + REKEY_TIMEOUT_JITTER_MAX + 10ms);
    previous = at;
  }
  ASSERT_TRUE(gave_up);
  EXPECT_GE(*gave_up, REKEY_ATTEMPT_TIME);
  EXPECT_LT(*gave_up, REKEY_ATTEMPT_TIME + 20ms);

  // The queue went with the attempt: a later handshake confirms with a keepalive.
  const auto confirm = handshake();
  ASSERT_EQ(confirm.size(), 1u);
  // A keepalive is a transport message with no payload, so it is exactly TRANSPORT_MIN_BYTES long.
  EXPECT_EQ(confirm[0].size(), TRANSPORT_MIN_BYTES);
}

TEST_F(EnginePairTest, KeepaliveAnswersReceivedDataAfterKeepaliveTimeout) {
  establish();
  // A receives data but sends nothing back; once KEEPALIVE_TIMEOUT has passed, its timer must
  // answer with an empty keepalive.
  deliver(a_, send(b_, ipv4_packet(20, 1)));
  clock_.advance(KEEPALIVE_TIMEOUT - 1ms);
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);
  clock_.advance(1ms);
  const Outcome keepalive = a_.engine->update_timers(a_.out);
  ASSERT_EQ(keepalive.action, Action::write_to_network);
  EXPECT_EQ(keepalive.data.size(), TRANSPORT_MIN_BYTES);
  Outcome got;
  deliver(b_, copy(keepalive), &got);
  EXPECT_EQ(got.action, Action::done);
  clock_.advance(KEEPALIVE_TIMEOUT);
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);  // answered once only
}

TEST_F(EnginePairTest, SentDataWithoutAnswerStartsANewHandshake) {
  establish();
  send(a_, ipv4_packet(20, 1));
  // A sent data and got no reply. The new handshake comes after KEEPALIVE_TIMEOUT plus
  // REKEY_TIMEOUT plus jitter, so the test waits past the largest jitter before expecting it.
  clock_.advance(KEEPALIVE_TIMEOUT + REKEY_TIMEOUT - 1ms);
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);
  clock_.advance(REKEY_TIMEOUT_JITTER_MAX + 1ms);
  const Outcome outcome = a_.engine->update_timers(a_.out);
  ASSERT_EQ(outcome.action, Action::write_to_network);
  EXPECT_EQ(outcome.data[0], MESSAGE_INITIATION);
}

TEST_F(EnginePairTest, PersistentKeepaliveFiresAfterItsInterval) {
  // Only A gets a 25-second persistent keepalive, and it fires exactly 25 s after establish.
  make(std::nullopt, std::nullopt, 25);
  establish();
  clock_.advance(25s - 1ms);
  EXPECT_EQ(a_.engine->update_timers(a_.out).action, Action::done);
  clock_.advance(1ms);
  const Outcome keepalive = a_.engine->update_timers(a_.out);
  ASSERT_EQ(keepalive.action, Action::write_to_network);
  EXPECT_EQ(keepalive.data.size(), TRANSPORT_MIN_BYTES);
  EXPECT_EQ(b_.engine->update_timers(b_.out).action, Action::done);  // B has none configured
}

TEST_F(EnginePairTest, CookieReplyUnderLoadThenMac2IsAccepted) {
  // Flood B with initiations until it asks for a cookie.
  Buffer reply;
  // Sends up to HANDSHAKES_PER_SECOND_UNDER_LOAD+1 initiations 1 ms apart. B answers each with a
  // response or, once it counts itself under load, with a cookie reply, told apart by size.
  for (unsigned i = 0; i <= HANDSHAKES_PER_SECOND_UNDER_LOAD && reply.empty(); ++i) {
    clock_.advance(1ms);
    const auto answer = deliver(b_, copy(a_.engine->handshake_initiation(a_.out, true)));
    ASSERT_EQ(answer.size(), 1u);
    if (answer[0].size() == COOKIE_REPLY_BYTES) reply = answer[0];
  }
  ASSERT_EQ(reply.size(), COOKIE_REPLY_BYTES);
  EXPECT_EQ(reply[0], MESSAGE_COOKIE_REPLY);

  Outcome got;
  // A stores the cookie and sends nothing.
  EXPECT_TRUE(deliver(a_, reply, &got).empty());
  EXPECT_EQ(got.action, Action::done);
  deliver(a_, reply, &got);  // one cookie per message
  EXPECT_EQ(got.error, EngineError::wrong_index);

  clock_.advance(1ms);
  const Buffer init = copy(a_.engine->handshake_initiation(a_.out, true));
  // MAC2 is the last MAC_BYTES of the initiation; being nonzero shows the stored cookie was used.
  EXPECT_NE(Buffer(init.end() - MAC_BYTES, init.end()), Buffer(MAC_BYTES, 0));
  const auto response = deliver(b_, init);  // still under load, but MAC2 proves the cookie
  ASSERT_EQ(response.size(), 1u);
  EXPECT_EQ(response[0].size(), RESPONSE_BYTES);
  EXPECT_EQ(deliver(a_, response[0]).size(), 1u);
  EXPECT_TRUE(a_.engine->time_since_last_handshake());

  // The cookie lapses after its refresh time: MAC2 is zero again.
  clock_.advance(COOKIE_REFRESH_TIME);
  const Buffer later = copy(a_.engine->handshake_initiation(a_.out, true));
  EXPECT_EQ(Buffer(later.end() - MAC_BYTES, later.end()), Buffer(MAC_BYTES, 0));
}

TEST_F(EnginePairTest, SmallOutputBuffersAreReported) {
  Buffer tiny(16);
  // 16 bytes cannot hold an initiation. After establish, they also cannot hold the transport
  // message for a 100-byte packet.
  EXPECT_EQ(a_.engine->handshake_initiation(tiny, false).error, EngineError::destination_too_small);
  establish();
  EXPECT_EQ(a_.engine->encapsulate(ipv4_packet(100, 1), tiny).error,
            EngineError::destination_too_small);
}

TEST_F(EnginePairTest, GarbageIsRefusedWithoutHarm) {
  SeededRandom noise(99);
  // Runs once before any session exists and once with one.
  for (int with_session = 0; with_session < 2; ++with_session) {
    if (with_session) establish();
    for (std::size_t length = 0; length <= 200; ++length) {
      for (std::uint8_t type = 0; type <= 5; ++type) {
        Buffer garbage(length);
        noise.fill(garbage);
        // From 4 bytes on, the first byte is set to type 0 through 5 and the next three bytes are
        // zeroed, so noise of every length reaches each type's parser.
        if (length >= 4) {
          garbage[0] = type;
          garbage[1] = garbage[2] = garbage[3] = 0;
        }
        const Outcome outcome = b_.engine->decapsulate(garbage, b_.out);
        // Empty input is the drain call that deliver relies on, so it yields done rather than
        // error.
        if (length == 0) {
          EXPECT_EQ(outcome.action, Action::done);
        } else {
          EXPECT_EQ(outcome.action, Action::error) << length << " type " << int(type);
        }
      }
    }
  }
  // Still works afterwards.
  Outcome got;
  // B must still decrypt A's traffic after all the refused noise.
  deliver(b_, send(a_, ipv4_packet(20, 7)), &got);
  EXPECT_EQ(got.action, Action::write_to_tunnel_v4);
}

TEST(EngineCreateTest, RefusesUnusablePeerKeys) {
  FakeClock clock;
  SeededRandom random(1);
  Key zero{};
  Key order_one{};
  order_one[0] = 1;
  // The all-zero key fails Identity::make's zero check. order_one is not zero, so it must be
  // refused by the failing dh step.
  for (const Key& peer : {zero, order_one}) {
    auto engine =
        Engine::create(SecretKey(key_of(1)), peer, std::nullopt, std::nullopt, clock, random);
    ASSERT_FALSE(engine.ok());
    // Both keys give the same error text, the one Identity::make returns.
    EXPECT_EQ(engine.error(), "chave pública do par inválida");
  }
}

}  // namespace
}  // namespace nuvra::wg
