#include "vpn/tunnel_workers.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace nuvra::vpn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Waits on `cv` until `predicate` holds, at most two seconds.
template <typename Predicate>
bool wait_until(std::mutex& mutex, std::condition_variable& cv, Predicate predicate) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, 2s, predicate);
}

// An adapter session fed by the test: a receive waits for a queued packet or for the
// shutdown event, which fails it and every receive after it.
class FakeSession final : public platform::AdapterSession {
 public:
  void push(Bytes packet) {
    std::lock_guard lock(mutex);
    incoming_.push_back(std::move(packet));
    cv.notify_all();
  }

  Result<std::span<const std::uint8_t>> receive_packet() override {
    std::unique_lock lock(mutex);
    ++receives;
    if (shutdown_) ++receives_after_shutdown;
    cv.notify_all();
    cv.wait(lock, [&] { return shutdown_ || !incoming_.empty(); });
    if (shutdown_) return Error{"shutdown"};
    current_ = std::move(incoming_.front());
    incoming_.pop_front();
    return std::span<const std::uint8_t>(current_);
  }

  void release_packet(std::span<const std::uint8_t>) override {
    std::lock_guard lock(mutex);
    ++released;
    cv.notify_all();
  }

  std::optional<std::span<std::uint8_t>> allocate_send_packet(std::size_t size) override {
    room_.assign(size, 0);
    return std::span<std::uint8_t>(room_);
  }

  void send_packet(std::span<std::uint8_t> packet) override {
    std::lock_guard lock(mutex);
    written.emplace_back(packet.begin(), packet.end());
    cv.notify_all();
  }

  Status signal_shutdown() override {
    std::lock_guard lock(mutex);
    shutdown_ = true;
    cv.notify_all();
    return Ok{};
  }

  std::mutex mutex;
  std::condition_variable cv;
  int released = 0;                 // guarded by mutex
  std::vector<Bytes> written;       // guarded by mutex
  int receives = 0;                 // guarded by mutex
  int receives_after_shutdown = 0;  // begun once the event had fired; guarded by mutex

 private:
  std::deque<Bytes> incoming_;  // guarded by mutex
  bool shutdown_ = false;       // guarded by mutex
  Bytes current_;               // the receiving thread's packet until it is released
  Bytes room_;                  // the sending thread's packet until it is sent
};

// A connected UDP socket fed by the test; a receive waits for a datagram until the test
// lets the receive time-out run out, which it then does for every later receive too.
class FakeSocket final : public platform::UdpSocket {
 public:
  Status connect(const SocketAddress&) override { return Ok{}; }
  Status set_receive_timeout(std::chrono::milliseconds) override { return Ok{}; }

  Result<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(mutex);
    ++receives;
    if (run_out_) ++receives_after_run_out;
    cv.notify_all();
    cv.wait(lock, [&] { return run_out_ || !incoming_.empty(); });
    if (incoming_.empty()) return Error{"timed out"};
    const Bytes datagram = std::move(incoming_.front());
    incoming_.pop_front();
    std::copy(datagram.begin(), datagram.end(), buffer.begin());
    return datagram.size();
  }

  Status send(std::span<const std::uint8_t> datagram) override {
    std::lock_guard lock(mutex);
    sent.emplace_back(datagram.begin(), datagram.end());
    cv.notify_all();
    return Ok{};
  }

  void push(Bytes datagram) {
    std::lock_guard lock(mutex);
    incoming_.push_back(std::move(datagram));
    cv.notify_all();
  }

  void run_out() {
    std::lock_guard lock(mutex);
    run_out_ = true;
    cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Bytes> sent;         // guarded by mutex
  int receives = 0;                // guarded by mutex
  int receives_after_run_out = 0;  // guarded by mutex

 private:
  std::deque<Bytes> incoming_;  // guarded by mutex
  bool run_out_ = false;        // guarded by mutex
};

// The system's clock for our engine, which reads it once per call. Armed, it holds the
// next reader inside that reading until the test lets go, and counts the readings after.
class HoldingClock final : public wg::Clock {
 public:
  std::chrono::nanoseconds now() const override {
    std::unique_lock lock(mutex_);
    if (let_go_) ++readings_after_let_go_;
    if (armed_) {
      armed_ = false;
      holding_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return let_go_; });
    }
    return system_.now();
  }

  void hold_next() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool holding() {
    return wait_until(mutex_, cv_, [&] { return holding_; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    let_go_ = true;
    cv_.notify_all();
  }
  int readings_after_let_go() const {
    std::lock_guard lock(mutex_);
    return readings_after_let_go_;
  }

 private:
  SystemClock system_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable bool armed_ = false;             // guarded by mutex_
  mutable bool holding_ = false;           // guarded by mutex_
  mutable bool let_go_ = false;            // guarded by mutex_
  mutable int readings_after_let_go_ = 0;  // guarded by mutex_
};

Bytes ipv4_packet(std::uint8_t marker) {
  Bytes packet(20, 0);
  packet[0] = 0x45;
  packet[3] = 20;  // total length
  packet[19] = marker;
  return packet;
}

Bytes ipv6_packet() {
  Bytes packet(40, 0);
  packet[0] = 0x60;
  return packet;
}

AllowedSources everywhere() { return AllowedSources({parse_ipv4_cidr("0.0.0.0/0").value()}); }

// Our engine, run by the workers (on its own clock unless given one), and the peer's, run
// by the test thread.
struct TwoEngines {
  std::shared_ptr<LockedEngine> ours = std::make_shared<LockedEngine>();
  LockedEngine theirs;

  explicit TwoEngines(const wg::Clock* our_clock = nullptr) {
    wg::Key our_private{};
    wg::Key their_private{};
    randombytes_buf(our_private.data(), our_private.size());
    randombytes_buf(their_private.data(), their_private.size());
    ours->engine = wg::Engine::create(wg::SecretKey(our_private), wg::public_key_of(their_private),
                                      std::nullopt, std::nullopt,
                                      our_clock ? *our_clock : ours->clock, ours->random)
                       .value();
    theirs.engine = wg::Engine::create(wg::SecretKey(their_private), wg::public_key_of(our_private),
                                       std::nullopt, std::nullopt, theirs.clock, theirs.random)
                        .value();
  }
};

struct Workers {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>();
  std::vector<std::thread> threads;

  void start_adapter_to_network(const std::shared_ptr<LockedEngine>& engine) {
    threads.emplace_back(adapter_to_network_loop, stop, session, engine, socket);
  }
  void start_network_to_adapter(const std::shared_ptr<LockedEngine>& engine) {
    threads.emplace_back(network_to_adapter_loop, stop, socket, engine, session, everywhere());
  }

  // As tunnel_down: the flag, then the shutdown event; the socket's time-out runs out.
  void end() {
    stop->store(true);
    socket->run_out();
    (void)session->signal_shutdown();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
  ~Workers() {
    if (!threads.empty()) end();
  }
};

TEST(TunnelWorkers, Ipv6FromTheAdapterNeverReachesTheEngine) {
  TwoEngines engines;
  Workers workers;
  workers.start_adapter_to_network(engines.ours);

  // Given to the engine, any packet would start a handshake before it is released.
  workers.session->push(ipv6_packet());
  ASSERT_TRUE(wait_until(workers.session->mutex, workers.session->cv,
                         [&] { return workers.session->released == 1; }));
  {
    std::lock_guard lock(workers.socket->mutex);
    EXPECT_TRUE(workers.socket->sent.empty());
  }

  workers.session->push(ipv4_packet(1));
  ASSERT_TRUE(wait_until(workers.socket->mutex, workers.socket->cv,
                         [&] { return workers.socket->sent.size() == 1; }));
  std::lock_guard lock(workers.socket->mutex);
  EXPECT_EQ(workers.socket->sent[0][0], 1) << "a handshake initiation";
}

TEST(TunnelWorkers, EverythingTheEngineQueuedLeavesAfterTheHandshakeResponse) {
  TwoEngines engines;
  Workers workers;
  workers.start_adapter_to_network(engines.ours);
  workers.start_network_to_adapter(engines.ours);

  for (std::uint8_t marker = 1; marker <= 3; ++marker) workers.session->push(ipv4_packet(marker));
  ASSERT_TRUE(wait_until(workers.session->mutex, workers.session->cv,
                         [&] { return workers.session->released == 3; }));
  Bytes initiation;
  {
    std::lock_guard lock(workers.socket->mutex);
    ASSERT_EQ(workers.socket->sent.size(), 1u);
    initiation = workers.socket->sent[0];
  }

  Bytes out(wg::MAX_DATAGRAM_BYTES);
  const wg::Outcome response = engines.theirs.engine->decapsulate(initiation, out);
  ASSERT_EQ(response.action, wg::Action::write_to_network);
  workers.socket->push(Bytes(response.data.begin(), response.data.end()));

  // One datagram in, three queued packets out: the empty-datagram repetition sends them.
  const auto transport_count = [&] {
    int count = 0;
    for (const Bytes& datagram : workers.socket->sent) count += datagram[0] == 4 ? 1 : 0;
    return count;
  };
  ASSERT_TRUE(wait_until(workers.socket->mutex, workers.socket->cv,
                         [&] { return transport_count() >= 3; }));
  workers.end();

  std::vector<std::uint8_t> delivered;
  for (const Bytes& datagram : workers.socket->sent) {
    const wg::Outcome outcome = engines.theirs.engine->decapsulate(datagram, out);
    if (outcome.action == wg::Action::write_to_tunnel_v4) delivered.push_back(outcome.data[19]);
  }
  EXPECT_EQ(delivered, (std::vector<std::uint8_t>{1, 2, 3}));
}

// The stop comes while each thread is inside the wait it is to finish: the readers in a
// receive, the timer inside its tick (held in its engine call). Each finishes that wait
// and begins no other: the adapter reader ends on the shutdown event itself, the network
// reader with its receive's time-out, the timer after its sleep.
TEST(TunnelWorkers, StopAndTheShutdownEventEndAllThreeWithinOneTick) {
  HoldingClock clock;
  TwoEngines engines(&clock);
  Workers workers;
  clock.hold_next();
  workers.start_adapter_to_network(engines.ours);
  workers.start_network_to_adapter(engines.ours);
  workers.threads.emplace_back(tunnel_timer_loop, workers.stop, engines.ours, workers.socket);
  // Not ASSERT: the timer must be let go before the workers are joined.
  EXPECT_TRUE(wait_until(workers.session->mutex, workers.session->cv,
                         [&] { return workers.session->receives > 0; }));
  EXPECT_TRUE(wait_until(workers.socket->mutex, workers.socket->cv,
                         [&] { return workers.socket->receives > 0; }));
  EXPECT_TRUE(clock.holding());

  workers.stop->store(true);
  clock.let_go();
  workers.end();
  EXPECT_EQ(workers.session->receives_after_shutdown, 0) << "the adapter reader";
  EXPECT_EQ(workers.socket->receives_after_run_out, 0) << "the network reader";
  EXPECT_EQ(clock.readings_after_let_go(), 0) << "the timer";
}

}  // namespace
}  // namespace nuvra::vpn
