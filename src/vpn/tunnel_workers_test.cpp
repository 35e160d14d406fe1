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
// shutdown event, which fails it once.
class FakeSession final : public platform::AdapterSession {
 public:
  void push(Bytes packet) {
    std::lock_guard lock(mutex);
    incoming_.push_back(std::move(packet));
    cv.notify_all();
  }

  Result<std::span<const std::uint8_t>> receive_packet() override {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return shutdown_ || !incoming_.empty(); });
    if (shutdown_) {
      shutdown_ = false;
      return Error{"shutdown"};
    }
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
  int released = 0;            // guarded by mutex
  std::vector<Bytes> written;  // guarded by mutex

 private:
  std::deque<Bytes> incoming_;  // guarded by mutex
  bool shutdown_ = false;       // guarded by mutex
  Bytes current_;               // the receiving thread's packet until it is released
  Bytes room_;                  // the sending thread's packet until it is sent
};

// A connected UDP socket fed by the test; a receive waits at most the receive time-out.
class FakeSocket final : public platform::UdpSocket {
 public:
  Status connect(const SocketAddress&) override { return Ok{}; }
  Status set_receive_timeout(std::chrono::milliseconds timeout) override {
    timeout_ = timeout;
    return Ok{};
  }

  Result<std::size_t> receive(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, timeout_, [&] { return !incoming_.empty(); })) {
      return Error{"timed out"};
    }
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

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Bytes> sent;  // guarded by mutex

 private:
  std::deque<Bytes> incoming_;  // guarded by mutex
  std::chrono::milliseconds timeout_ = SOCKET_RECEIVE_TIMEOUT;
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

// Our engine, run by the workers, and the peer's, run by the test thread.
struct TwoEngines {
  std::shared_ptr<LockedEngine> ours = std::make_shared<LockedEngine>();
  LockedEngine theirs;

  TwoEngines() {
    wg::Key our_private{};
    wg::Key their_private{};
    randombytes_buf(our_private.data(), our_private.size());
    randombytes_buf(their_private.data(), their_private.size());
    ours->engine = wg::Engine::create(wg::SecretKey(our_private), wg::public_key_of(their_private),
                                      std::nullopt, std::nullopt, ours->clock, ours->random)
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

  void end() {
    stop->store(true);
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

TEST(TunnelWorkers, StopAndTheShutdownEventEndAllThreeWithinOneTick) {
  TwoEngines engines;
  Workers workers;
  workers.start_adapter_to_network(engines.ours);
  workers.start_network_to_adapter(engines.ours);
  workers.threads.emplace_back(tunnel_timer_loop, workers.stop, engines.ours, workers.socket);
  std::this_thread::sleep_for(50ms);

  const auto signalled = std::chrono::steady_clock::now();
  workers.stop->store(true);
  (void)workers.session->signal_shutdown();
  workers.threads[0].join();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 100ms) << "the adapter reader";
  workers.threads[1].join();
  workers.threads[2].join();
  workers.threads.clear();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, SOCKET_RECEIVE_TIMEOUT + 150ms);
}

}  // namespace
}  // namespace nuvra::vpn
