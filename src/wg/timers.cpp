/*
 * Records protocol events in TimerState and turns that state, together with the caller's inputs,
 * into at most one TimerAction per call. The event methods set or clear optional timestamps.
 * next_timer_action checks rules in a fixed priority: handshake give-up and retry, then renewal,
 * then queued packets, then keepalives. The first rule that is due hides the later ones until the
 * caller acts and asks again.
 */
#include "wg/timers.h"

#include "wg/constants.h"

namespace nuvra::wg {

void TimerState::initiation_sent(nanoseconds now, nanoseconds jitter) {
  // Only the first initiation of an attempt sets attempt_started, so retries do not extend the
  // REKEY_ATTEMPT_TIME limit.
  if (!attempt_started) attempt_started = now;
  last_initiation = now;
  retry_after = REKEY_TIMEOUT + jitter;
  last_traversal = now;
  // An initiation both answers the peer's data and supersedes our unanswered data, so both marks
  // restart.
  data_received_unanswered.reset();
  data_sent_unanswered.reset();
  rekey_wanted = false;
}

void TimerState::handshake_completed(nanoseconds now) {
  attempt_started.reset();
  last_initiation.reset();
  last_handshake = now;
  // Fresh keys answer any renewal asked for while the handshake was under way.
  rekey_wanted = false;
}

void TimerState::authenticated_sent(nanoseconds now, bool carried_data, nanoseconds jitter) {
  last_traversal = now;
  data_received_unanswered.reset();
  // Only the oldest unanswered data send starts the timer; later sends keep its start time and
  // jitter.
  if (carried_data && !data_sent_unanswered) {
    data_sent_unanswered = now;
    data_sent_jitter = jitter;
  }
}

void TimerState::authenticated_received(nanoseconds now, bool carried_data) {
  last_traversal = now;
  // Anything authenticated from the peer answers the data we sent.
  data_sent_unanswered.reset();
  if (carried_data && !data_received_unanswered) data_received_unanswered = now;
}

// Keeps last_handshake and last_traversal, so persistent keepalives still follow the last traffic.
void TimerState::give_up() {
  attempt_started.reset();
  last_initiation.reset();
  data_sent_unanswered.reset();
  rekey_wanted = false;
}

TimerAction next_timer_action(const TimerState& state, nanoseconds now, const TimerInputs& inputs) {
  if (state.attempt_started) {
    if (now - *state.attempt_started >= REKEY_ATTEMPT_TIME) return TimerAction::give_up;
    // last_initiation is always set alongside attempt_started and reset with it, so it holds a
    // value here.
    if (now - *state.last_initiation >= state.retry_after) return TimerAction::retry_handshake;
  } else {
    if (state.rekey_wanted) return TimerAction::new_handshake;
    if (state.data_sent_unanswered &&
        now - *state.data_sent_unanswered >=
            KEEPALIVE_TIMEOUT + REKEY_TIMEOUT + state.data_sent_jitter) {
      return TimerAction::new_handshake;
    }
  }
  // Also reached while a handshake is under way but not yet due for retry or give-up.
  if (inputs.session_usable && inputs.packets_queued) return TimerAction::send_queued;
  if (inputs.session_usable && state.data_received_unanswered &&
      now - *state.data_received_unanswered >= KEEPALIVE_TIMEOUT) {
    return TimerAction::keepalive;
  }
  if (inputs.persistent_keepalive && state.last_traversal &&
      now - *state.last_traversal >= *inputs.persistent_keepalive) {
    return TimerAction::keepalive;
  }
  return TimerAction::none;
}

}  // namespace nuvra::wg
