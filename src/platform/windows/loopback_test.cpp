/*
 * Drives the Winsock loopback streams over real connections: connected_pair builds a listener, a
 * client and the accepted server side, and each test checks one behaviour through the TcpStream
 * and LoopbackListener interfaces — a duplicate sharing the connection, receive timeouts,
 * non-blocking accept, and a refused connect. Failures are recognised by the "(os error N)" ending
 * of the error text.
 */
#include "platform/loopback.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// It makes one read of at most 256 bytes. An error becomes "error: " plus its text, so tests
// compare plain strings; "" means end of stream.
std::string read_text(TcpStream& stream) {
  std::uint8_t buffer[256];
  auto got = stream.read(buffer);
  if (!got) return "error: " + got.error();
  return std::string(reinterpret_cast<const char*>(buffer), *got);
}

struct Pair {
  std::unique_ptr<LoopbackListener> listener;
  std::unique_ptr<TcpStream> client;
  std::unique_ptr<TcpStream> server;
};

// The listener stays in Pair so it outlives the accept. EXPECT rather than ASSERT lets the helper
// return, and callers check server. Accept finds the connection already queued once connect has
// returned.
Pair connected_pair() {
  Pair pair;
  auto listener = listen_loopback(4);
  EXPECT_TRUE(listener.ok()) << listener.error();
  pair.listener = std::move(*listener);
  auto port = pair.listener->local_port();
  EXPECT_TRUE(port.ok() && *port != 0);
  auto client = connect_loopback(*port);
  EXPECT_TRUE(client.ok()) << client.error();
  pair.client = std::move(*client);
  auto accepted = pair.listener->accept();
  EXPECT_TRUE(accepted.ok() && *accepted) << (accepted.ok() ? "nothing waiting" : accepted.error());
  if (accepted.ok()) pair.server = std::move(*accepted);
  return pair;
}

TEST(Loopback, DuplicateSharesTheConnectionUntilBothClose) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server);
  auto reader = pair.server->duplicate();
  ASSERT_TRUE(reader.ok()) << reader.error();

  ASSERT_TRUE(pair.client->write_all(bytes("token\n")).ok());
  EXPECT_EQ(read_text(**reader), "token\n");
  // The first handle goes; the duplicate still writes on the same connection.
  pair.server.reset();
  ASSERT_TRUE((*reader)->write_all(bytes("{\"ok\":true}\n")).ok());
  EXPECT_EQ(read_text(*pair.client), "{\"ok\":true}\n");

  ASSERT_TRUE(pair.client->shutdown_send().ok());
  // After the client's send side shuts down, the duplicate's read returns 0 bytes.
  EXPECT_EQ(read_text(**reader), "") << "end of stream reads 0 bytes";
}

TEST(Loopback, ReceiveTimeOutFailsTheReadAndZeroWaitsAgain) {
  Pair pair = connected_pair();
  ASSERT_TRUE(pair.server);
  ASSERT_TRUE(pair.server->set_receive_timeout(150ms).ok());
  // A 150ms timeout is checked against only 100ms of elapsed time, leaving room for timer
  // coarseness.
  const auto start = std::chrono::steady_clock::now();
  const std::string result = read_text(*pair.server);
  EXPECT_TRUE(result.starts_with("error: ")) << result;
  EXPECT_TRUE(result.ends_with("(os error 10060)")) << result;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // Zero lifts the limit, so this read waits until "late" arrives.
  ASSERT_TRUE(pair.server->set_receive_timeout(0ms).ok());
  ASSERT_TRUE(pair.client->write_all(bytes("late")).ok());
  EXPECT_EQ(read_text(*pair.server), "late");
}

TEST(Loopback, NonBlockingListenerSaysWhenNobodyWaits) {
  auto listener = listen_loopback(1);
  ASSERT_TRUE(listener.ok()) << listener.error();
  ASSERT_TRUE((*listener)->set_nonblocking().ok());
  auto nobody = (*listener)->accept();
  ASSERT_TRUE(nobody.ok()) << nobody.error();
  EXPECT_EQ(*nobody, nullptr);

  auto client = connect_loopback(*(*listener)->local_port());
  ASSERT_TRUE(client.ok()) << client.error();
  std::unique_ptr<TcpStream> server;
  // The connection may not be pending yet, so accept is retried up to 100 times, 10ms apart.
  for (int i = 0; i < 100 && !server; ++i) {
    auto accepted = (*listener)->accept();
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    server = std::move(*accepted);
    if (!server) Sleep(10);
  }
  ASSERT_TRUE(server);
  // Accepted in the listener's non-blocking mode; blocking again it waits for data.
  ASSERT_TRUE(server->set_blocking(true).ok());
  ASSERT_TRUE((*client)->write_all(bytes("x")).ok());
  EXPECT_EQ(read_text(*server), "x");
}

TEST(Loopback, ConnectToAClosedPortFailsWithTheSystemText) {
  std::uint16_t port = 0;
  {
    auto listener = listen_loopback(1);
    ASSERT_TRUE(listener.ok());
    port = *(*listener)->local_port();
  }
  auto client = connect_loopback(port);
  ASSERT_FALSE(client.ok());
  EXPECT_TRUE(client.error().ends_with("(os error 10061)")) << client.error();
}

}  // namespace
}  // namespace nuvra::platform
