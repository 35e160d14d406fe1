// The protocol's timer rules as plain state and one decision function: the engine reports
// events (handshake sent or completed, packets sent or received) and asks, on each tick,
// what is due. Nothing here reads a clock.
#pragma once

#include <chrono>
#include <optional>

namespace nuvra::wg {

using std::chrono::nanoseconds;

enum class TimerAction {
  none,
  give_up,          // the handshake attempt ran out of time
  retry_handshake,  // the last initiation went unanswered
  new_handshake,    // keys are due for renewal, or sent data got no answer
  send_queued,      // a session exists and packets are waiting
  keepalive,        // received data needs an answer, or the persistent interval passed
};

struct TimerState {
  std::optional<nanoseconds> attempt_started;
  std::optional<nanoseconds> last_initiation;
  nanoseconds retry_after{};
  std::optional<nanoseconds> data_received_unanswered;
  std::optional<nanoseconds> data_sent_unanswered;
  nanoseconds data_sent_jitter{};
  std::optional<nanoseconds> last_traversal;
  std::optional<nanoseconds> last_handshake;
  bool rekey_wanted = false;

  bool handshake_in_progress() const { return attempt_started.has_value(); }

  void initiation_sent(nanoseconds now, nanoseconds jitter);
  void handshake_completed(nanoseconds now);
  void authenticated_sent(nanoseconds now, bool carried_data, nanoseconds jitter);
  void authenticated_received(nanoseconds now, bool carried_data);
  void give_up();
};

struct TimerInputs {
  bool session_usable = false;
  bool packets_queued = false;
  std::optional<nanoseconds> persistent_keepalive;
};

TimerAction next_timer_action(const TimerState& state, nanoseconds now, const TimerInputs& inputs);

}  // namespace nuvra::wg
