// The per-packet path must not allocate: counts every operator new while packets flow.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "wg/engine.h"
#include "wg/test_support.h"

namespace {
// Counts calls to the replaced global operator new. It is atomic because any thread in the test
// binary may allocate.
std::atomic<std::size_t> allocations{0};
}  // namespace

// Replaces the global allocator for the whole test binary. A zero-byte request asks malloc for one
// byte, so that each call still gets its own non-null block.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both delete forms are replaced so that memory from the counting new goes back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace nuvra::wg {
namespace {

TEST(PerPacketPathTest, EncapsulateAndDecapsulateDoNotAllocate) {
  testing::FakeClock clock;
  testing::SeededRandom random_a(1), random_b(2);
  Key key_a{}, key_b{};
  key_a.fill(5);
  key_b.fill(6);
  Key psk{};
  psk.fill(7);
  auto a = std::move(Engine::create(SecretKey(key_a), public_key_of(key_b), SecretKey(psk),
                                    std::nullopt, clock, random_a))
               .value();
  auto b = std::move(Engine::create(SecretKey(key_b), public_key_of(key_a), SecretKey(psk),
                                    std::nullopt, clock, random_b))
               .value();
  std::vector<std::uint8_t> out_a(MAX_DATAGRAM_BYTES), out_b(MAX_DATAGRAM_BYTES),
      wire(MAX_DATAGRAM_BYTES);
  // Copies a call's output into the separate wire buffer before the peer reads it, so the receiver
  // never reads from a buffer that its own call writes into. The buffers are sized once, so
  // passing allocates nothing.
  const auto pass = [&wire](const Outcome& outcome) {
    std::copy(outcome.data.begin(), outcome.data.end(), wire.begin());
    return std::span<const std::uint8_t>(wire.data(), outcome.data.size());
  };
  // Runs one handshake: b answers a's initiation, and whatever a writes after reading the response
  // is handed to b before any transport message flows.
  auto response = b->decapsulate(pass(a->handshake_initiation(out_a, false)), out_b);
  b->decapsulate(pass(a->decapsulate(pass(response), out_a)), out_b);

  // A 1400-byte buffer with 0x45 in its first byte and its total length in bytes 2 and 3
  // (big-endian), so it parses as an IPv4 packet.
  std::vector<std::uint8_t> packet(1400, 0);
  packet[0] = 0x45;
  packet[2] = 1400 >> 8;
  packet[3] = 1400 & 0xff;
  // Everything before this point may allocate, handshake included; only the 100 round trips are
  // measured.
  const std::size_t before = allocations.load();
  ASSERT_GT(before, 0u);  // the counter sees allocations at all
  std::size_t delivered = 0;
  for (int i = 0; i < 100; ++i) {
    const Outcome got = b->decapsulate(pass(a->encapsulate(packet, out_a)), out_b);
    delivered += got.action == Action::write_to_tunnel_v4;
    const Outcome back = a->decapsulate(pass(b->encapsulate(packet, out_b)), out_a);
    delivered += back.action == Action::write_to_tunnel_v4;
  }
  EXPECT_EQ(allocations.load() - before, 0u);
  // 100 iterations times one delivery in each direction gives 200.
  EXPECT_EQ(delivered, 200u);
}

}  // namespace
}  // namespace nuvra::wg
