// A response body as libcurl hands it over, for every client of the program: counted against
// a cap, and timed from the last sign of life for a time-out counted afresh whenever data
// arrives. A client stops its transfer at the first piece that does not fit, so a huge or
// endless body costs at most the cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::http {

using Clock = std::chrono::steady_clock;

class BodySink {
 public:
  explicit BodySink(std::uint64_t cap) : cap_(cap) {}

  // Counts one piece and notes its arrival. False when it would take the body past the cap:
  // the body is then over the cap for good, and the transfer is to stop.
  bool admit(std::size_t length, Clock::time_point now = Clock::now());
  bool over_cap() const { return over_cap_; }
  std::uint64_t cap() const { return cap_; }
  std::uint64_t received() const { return received_; }
  // A lower cap for what is still to come; what has been received already counts against it.
  void lower_cap(std::uint64_t cap);

  // A sign of life other than body bytes (the connection up, a head line, the caller
  // starting to wait): the idle time starts again.
  void note_activity(Clock::time_point now = Clock::now()) { last_activity_ = now; }
  // Time left before `limit` passes without a sign of life; zero or less once it has.
  Clock::duration idle_left(std::chrono::milliseconds limit,
                            Clock::time_point now = Clock::now()) const {
    return last_activity_ + limit - now;
  }

 private:
  std::uint64_t cap_;
  std::uint64_t received_ = 0;
  bool over_cap_ = false;
  Clock::time_point last_activity_ = Clock::now();
};

// A body kept whole in memory through a BodySink. Past the cap it keeps the cap plus one
// byte and no more: that byte is the proof that the body is too large.
class BufferedBody {
 public:
  explicit BufferedBody(std::uint64_t cap) : sink_(cap) {}

  // Keeps one piece; false when it takes the body past the cap.
  bool take(std::string_view piece, Clock::time_point now = Clock::now());
  // The body's announced length: when it is within the cap, the first bytes make room for it
  // in one allocation instead of a chain of doublings, each of which copies the body again
  // (at 128 MiB that would hold 192 MiB at its peak). Only then, so that a response without
  // a body (HEAD, 204, 304) reserves nothing.
  void expect(std::uint64_t announced) { announced_ = announced; }
  void lower_cap(std::uint64_t cap);

  BodySink& sink() { return sink_; }
  const BodySink& sink() const { return sink_; }
  std::string take_bytes() { return std::move(bytes_); }

 private:
  BodySink sink_;
  std::optional<std::uint64_t> announced_;
  std::string bytes_;
};

}  // namespace nuvra::http
