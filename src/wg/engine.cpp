/*
 * Implements Engine on top of a private State that holds the clock and random source, the
 * handshake and cookie objects, up to three transport sessions, a queue of waiting packets and the
 * timer state. Each public call reads the clock once and routes into State: encapsulate encrypts
 * or queues, decapsulate dispatches on the message type to the initiation, response, cookie-reply
 * or transport handler, and update_timers turns the timer decision into an initiation, a queued
 * packet, a keepalive or a give-up. Every datagram produced is written into the caller's `out`
 * buffer and returned as a span into it.
 */
#include "wg/engine.h"

#include <array>

#include "platform/sodium_init.h"
#include "wg/constants.h"
#include "wg/cookie.h"
#include "wg/crypto.h"
#include "wg/handshake.h"
#include "wg/packet_queue.h"
#include "wg/session.h"
#include "wg/timers.h"
#include "wg/wire.h"

namespace nuvra::wg {
namespace {

constexpr std::size_t IPV4_HEADER_BYTES = 20;
constexpr std::size_t IPV6_HEADER_BYTES = 40;
constexpr std::chrono::nanoseconds LOAD_WINDOW = std::chrono::seconds(1);

Outcome fail(EngineError error) { return {Action::error, {}, error}; }
Outcome to_network(std::span<std::uint8_t> data) { return {Action::write_to_network, data}; }

// The IP packet inside a decrypted (padded) payload, trimmed to its own length.
Outcome classify_packet(std::span<std::uint8_t> plaintext) {
  const std::uint8_t version = plaintext[0] >> 4;
  if (version == 4 && plaintext.size() >= IPV4_HEADER_BYTES) {
    const std::size_t length = (std::size_t{plaintext[2]} << 8) | plaintext[3];
    if (length >= IPV4_HEADER_BYTES && length <= plaintext.size()) {
      return {Action::write_to_tunnel_v4, plaintext.first(length)};
    }
  } else if (version == 6 && plaintext.size() >= IPV6_HEADER_BYTES) {
    const std::size_t length =
        IPV6_HEADER_BYTES + ((std::size_t{plaintext[4]} << 8) | plaintext[5]);
    if (length <= plaintext.size()) return {Action::write_to_tunnel_v6, plaintext.first(length)};
  }
  return fail(EngineError::invalid_packet);
}

}  // namespace

// Holds all per-peer state behind Engine's pointer; the clock and random source are held by
// reference only.
struct Engine::State {
  State(Identity&& id, std::optional<std::uint16_t> keepalive_seconds, const Clock& c,
        RandomSource& r)
      : clock(c),
        random(r),
        identity(std::move(id)),
        handshake(identity),
        cookie_sender(identity.peer_public),
        cookie_checker(identity.public_key) {
    if (keepalive_seconds && *keepalive_seconds > 0) {
      persistent_keepalive = std::chrono::seconds(*keepalive_seconds);
    }
    std::array<std::uint8_t, 8> seed;
    random.fill(seed);
    for (const std::uint8_t byte : seed) jitter_state = (jitter_state << 8) | byte;
    // A zero state would stay zero under xorshift forever, so it is replaced by 1.
    if (jitter_state == 0) jitter_state = 1;
  }

  const Clock& clock;
  RandomSource& random;
  Identity identity;
  Handshake handshake;
  CookieSender cookie_sender;
  CookieChecker cookie_checker;
  // Absent unless the caller asked for a keepalive interval above zero.
  std::optional<nanoseconds> persistent_keepalive;

  // current sends and receives; previous still receives packets in flight; next is a
  // session we answered as responder, unused for sending until the peer's first packet.
  std::optional<Session> current;
  std::optional<Session> previous;
  std::optional<Session> next;

  PacketQueue queue;
  TimerState timers;
  // The last timestamp put into an initiation, kept so the next one can be forced later.
  std::chrono::system_clock::time_point last_wall{};
  nanoseconds load_window_start{};
  unsigned initiations_in_window = 0;

  // Retry jitter only spreads handshakes in time; it needs no secrecy. A xorshift64*
  // generator seeded once keeps the system's random source (a system call) off the
  // per-packet path, where every send after a received packet draws a new jitter.
  std::uint64_t jitter_state = 0;

  // The upper 32 bits of the product are reduced modulo the maximum jitter plus one, so each draw
  // is a whole number of milliseconds from 0 up to REKEY_TIMEOUT_JITTER_MAX inclusive.
  nanoseconds jitter() {
    jitter_state ^= jitter_state >> 12;
    jitter_state ^= jitter_state << 25;
    jitter_state ^= jitter_state >> 27;
    const std::uint64_t value = (jitter_state * 0x2545F4914F6CDD1DULL) >> 32;
    return std::chrono::milliseconds(value % (REKEY_TIMEOUT_JITTER_MAX.count() + 1));
  }

  // Draws random receiver indices until one is not used by any session slot or the pending
  // initiation, so on_transport can find a session by index alone.
  std::uint32_t new_index() {
    for (;;) {
      std::array<std::uint8_t, 4> bytes;
      random.fill(bytes);
      const std::uint32_t index = read_u32(bytes, 0);
      const auto taken = [index](const std::optional<Session>& s) {
        return s && s->local_index() == index;
      };
      if (!taken(current) && !taken(previous) && !taken(next) &&
          handshake.pending_index() != index) {
        return index;
      }
    }
  }

  bool session_usable(nanoseconds now) const { return current && current->can_send(now); }

  Outcome send_initiation(std::span<std::uint8_t> out, nanoseconds now) {
    if (out.size() < INITIATION_BYTES) return fail(EngineError::destination_too_small);
    // The peer refuses a timestamp that is not newer than the last, so never repeat one.
    auto wall = clock.wall_time();
    // If the wall clock stands still or steps back, the timestamp is moved 1 microsecond past the
    // last one instead.
    if (wall <= last_wall) wall = last_wall + std::chrono::microseconds(1);
    last_wall = wall;
    auto message = out.first<INITIATION_BYTES>();
    handshake.create_initiation(message, new_index(), wall, random);
    // The MACs are added after the message body is written, since they are computed over it.
    cookie_sender.add_macs(message, now);
    timers.initiation_sent(now, jitter());
    return to_network(message);
  }

  Outcome send_packet(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out,
                      nanoseconds now) {
    // encrypt returns 0 when `out` is too small; no timer is touched in that case.
    const std::size_t size = current->encrypt(packet, out);
    if (size == 0) return fail(EngineError::destination_too_small);
    // Jitter is drawn only when it will be used, keeping the random source off the
    // per-packet path.
    const bool starts_wait = !packet.empty() && !timers.data_sent_unanswered;
    timers.authenticated_sent(now, !packet.empty(), starts_wait ? jitter() : nanoseconds{});
    if (current->we_initiated() &&
        (now - current->created() >= REKEY_AFTER_TIME || current->sent() >= REKEY_AFTER_MESSAGES)) {
      timers.rekey_wanted = true;
    }
    return to_network(out.first(size));
  }

  Outcome send_queued(std::span<std::uint8_t> out, nanoseconds now) {
    // A packet whose transport message cannot fit is dropped from the queue rather than kept, so
    // one oversized packet cannot block those behind it.
    if (transport_size(queue.front().size()) > out.size()) {
      queue.pop();
      return fail(EngineError::destination_too_small);
    }
    const Outcome outcome = send_packet(queue.front(), out, now);
    queue.pop();
    return outcome;
  }

  // Counts initiations in fixed one-second windows; the count resets when a full second has passed
  // since the window began. The call that pushes the count past HANDSHAKES_PER_SECOND_UNDER_LOAD,
  // and every later one in that window, reports load.
  bool under_load(nanoseconds now) {
    if (now - load_window_start >= LOAD_WINDOW) {
      load_window_start = now;
      initiations_in_window = 0;
    }
    return ++initiations_in_window > HANDSHAKES_PER_SECOND_UNDER_LOAD;
  }

  Outcome on_initiation(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out,
                        nanoseconds now) {
    // mac1 is checked first because it is cheap; a bad one is dropped before any Diffie-Hellman
    // work.
    if (!cookie_checker.mac1_valid(datagram)) return fail(EngineError::invalid_mac);
    // Under load, an initiation without a valid mac2 gets only a cookie reply and changes no
    // handshake or session state.
    if (under_load(now) && !cookie_checker.mac2_valid(datagram, now, random)) {
      if (out.size() < COOKIE_REPLY_BYTES) return fail(EngineError::destination_too_small);
      cookie_checker.make_reply(datagram, out.first<COOKIE_REPLY_BYTES>(), now, random);
      return to_network(out.first(COOKIE_REPLY_BYTES));
    }
    if (out.size() < RESPONSE_BYTES) return fail(EngineError::destination_too_small);
    auto response = out.first<RESPONSE_BYTES>();
    TransportKeys keys;
    const EngineError error = handshake.answer_initiation(datagram.first<INITIATION_BYTES>(),
                                                          response, new_index(), random, keys);
    if (error != EngineError::none) return fail(error);
    // The new keys go to `next`, not `current`: as responder we may not send with them until the
    // peer's first transport message confirms them.
    next.emplace(keys, now);
    cookie_sender.add_macs(response, now);
    timers.authenticated_received(now, false);
    timers.authenticated_sent(now, false, {});
    return to_network(response);
  }

  Outcome on_response(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out,
                      nanoseconds now) {
    if (!cookie_checker.mac1_valid(datagram)) return fail(EngineError::invalid_mac);
    TransportKeys keys;
    const EngineError error = handshake.consume_response(datagram.first<RESPONSE_BYTES>(), keys);
    if (error != EngineError::none) return fail(error);
    // The old current moves to previous so its packets still in flight decrypt, and whatever was
    // in previous is discarded.
    previous = std::move(current);
    current.emplace(keys, now);
    // Any session we answered as responder is superseded by the one we just completed as
    // initiator.
    next.reset();
    timers.handshake_completed(now);
    timers.authenticated_received(now, false);
    // Our first transport message confirms the keys to the responder: the oldest queued
    // packet, or a keepalive when nothing waits.
    if (!queue.empty()) return send_queued(out, now);
    return send_packet({}, out, now);
  }

  Outcome on_transport(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out,
                       nanoseconds now) {
    // The receiver index chosen by new_index selects which of the three sessions decrypts; indices
    // are unique, so at most one slot matches.
    const std::uint32_t index = read_u32(datagram, transport::RECEIVER);
    std::optional<Session>* slot = nullptr;
    for (auto* candidate : {&current, &previous, &next}) {
      if (*candidate && (*candidate)->local_index() == index) slot = candidate;
    }
    if (slot == nullptr) return fail(EngineError::wrong_index);
    std::span<std::uint8_t> plaintext;
    const EngineError error = (*slot)->decrypt(datagram, out, plaintext, now);
    if (error != EngineError::none) return fail(error);
    // The peer's first packet on our responder session confirms it, so it becomes current and the
    // old current becomes previous.
    if (slot == &next) {
      previous = std::move(current);
      current = std::move(next);
      next.reset();
      timers.handshake_completed(now);
    }
    timers.authenticated_received(now, !plaintext.empty());
    // Renew keys we made before the peer has to give up on them.
    if (current && current->we_initiated() && !current->rekey_asked &&
        now - current->created() >= REJECT_AFTER_TIME - KEEPALIVE_TIMEOUT - REKEY_TIMEOUT) {
      current->rekey_asked = true;
      timers.rekey_wanted = true;
    }
    // An empty plaintext is a keepalive: nothing goes to the tunnel.
    if (plaintext.empty()) return {};
    return classify_packet(plaintext);
  }

  void drop_expired_sessions(nanoseconds now) {
    for (auto* slot : {&current, &previous, &next}) {
      if (*slot && (*slot)->expired(now)) slot->reset();
    }
  }
};

// Identity::make rejects an unusable peer key; its error is returned before any State is built.
Result<std::unique_ptr<Engine>> Engine::create(const SecretKey& private_key, const Key& peer_public,
                                               const std::optional<SecretKey>& preshared,
                                               std::optional<std::uint16_t> keepalive_seconds,
                                               const Clock& clock, RandomSource& random) {
  NUVRA_ASSIGN_OR_RETURN(auto identity, Identity::make(private_key, peer_public, preshared));
  auto state = std::make_unique<State>(std::move(identity), keepalive_seconds, clock, random);
  // The constructor is private, so make_unique cannot reach it and plain new is used.
  return std::unique_ptr<Engine>(new Engine(std::move(state)));
}

Engine::Engine(std::unique_ptr<State> state) : state_(std::move(state)) {}
Engine::~Engine() = default;

Outcome Engine::handshake_initiation(std::span<std::uint8_t> out, bool force) {
  const nanoseconds now = state_->clock.now();
  const TimerState& timers = state_->timers;
  // Assumes last_initiation is set whenever a handshake is in progress. `force` skips this
  // throttle.
  if (!force && timers.handshake_in_progress() && now - *timers.last_initiation < REKEY_TIMEOUT) {
    return {};
  }
  return state_->send_initiation(out, now);
}

Outcome Engine::encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out) {
  State& s = *state_;
  const nanoseconds now = s.clock.now();
  if (s.session_usable(now)) {
    // The fresh packet is sent directly only when nothing older waits; if it cannot fit in `out`
    // it is refused, not queued.
    if (s.queue.empty()) {
      if (transport_size(packet.size()) > out.size()) {
        return fail(EngineError::destination_too_small);
      }
      return s.send_packet(packet, out, now);
    }
    // Older packets still wait; keep the order.
    s.queue.push(packet);
    // The new packet goes to the back and the oldest one is sent, so order is kept.
    return s.send_queued(out, now);
  }
  s.queue.push(packet);
  // The packet waits in any case; the initiation call may return nothing when one was sent
  // recently.
  return handshake_initiation(out, false);
}

Outcome Engine::decapsulate(std::span<const std::uint8_t> datagram, std::span<std::uint8_t> out) {
  State& s = *state_;
  const nanoseconds now = s.clock.now();
  switch (message_type(datagram)) {
    case MESSAGE_INITIATION:
      return s.on_initiation(datagram, out, now);
    case MESSAGE_RESPONSE:
      return s.on_response(datagram, out, now);
    case MESSAGE_COOKIE_REPLY: {
      const EngineError error =
          s.cookie_sender.consume_reply(datagram.first<COOKIE_REPLY_BYTES>(), now);
      return error == EngineError::none ? Outcome{} : fail(error);
    }
    case MESSAGE_TRANSPORT:
      return s.on_transport(datagram, out, now);
    default:
      break;
  }
  // An empty datagram is the caller's drain call after write_to_network; anything else
  // unrecognised is an error.
  if (!datagram.empty()) return fail(EngineError::invalid_message);
  // Sends at most one queued packet per call; the caller keeps calling while it gets
  // write_to_network.
  if (s.session_usable(now) && !s.queue.empty()) return s.send_queued(out, now);
  return {};
}

Outcome Engine::update_timers(std::span<std::uint8_t> out) {
  State& s = *state_;
  const nanoseconds now = s.clock.now();
  // Expired sessions are dropped first, so `usable` and the timer decision see only live keys.
  s.drop_expired_sessions(now);
  const bool usable = s.session_usable(now);
  const TimerInputs inputs{usable, !s.queue.empty(), s.persistent_keepalive};
  switch (next_timer_action(s.timers, now, inputs)) {
    case TimerAction::give_up:
      // Giving up discards the waiting packets and the pending initiation, so a late response no
      // longer completes.
      s.queue.clear();
      s.handshake.forget_initiation();
      s.timers.give_up();
      return fail(EngineError::connection_expired);
    case TimerAction::retry_handshake:
    case TimerAction::new_handshake:
      return s.send_initiation(out, now);
    case TimerAction::send_queued:
      return s.send_queued(out, now);
    case TimerAction::keepalive:
      if (usable) {
        if (out.size() < TRANSPORT_MIN_BYTES) return fail(EngineError::destination_too_small);
        return s.send_packet({}, out, now);
      }
      // With no usable session a keepalive is impossible, so a handshake is started instead unless
      // one is already under way.
      if (!s.timers.handshake_in_progress()) return s.send_initiation(out, now);
      return {};
    case TimerAction::none:
      break;
  }
  return {};
}

std::optional<std::chrono::nanoseconds> Engine::time_since_last_handshake() const {
  // Empty until the first handshake completes.
  if (!state_->timers.last_handshake) return std::nullopt;
  return state_->clock.now() - *state_->timers.last_handshake;
}

Key public_key_of(const Key& private_key) {
  // Can be called before any engine exists, so libsodium is initialised here.
  platform::ensure_sodium_ready();
  return dh_public(clamp(private_key));
}

}  // namespace nuvra::wg
