/*
 * Tests the errno-to-words mapping, connecting to a loopback port with and without a listener, and
 * how ConnectedSocket hands over its descriptor by move and by release.
 */
#include "pin/tcp_connect.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace nuvra::pin {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionFailureWords, MapsSystemErrorsToTheirWords) {
  const std::vector<std::pair<int, const char*>> cases = {
      {ECONNREFUSED, "connection refused"},
      {ECONNRESET, "connection reset"},
      {ECONNABORTED, "connection aborted"},
      {EHOSTUNREACH, "host unreachable"},
      {ENETUNREACH, "network unreachable"},
      {ENETDOWN, "network down"},
      {ETIMEDOUT, "timed out"},
      {EADDRNOTAVAIL, "address not available"},
      {EADDRINUSE, "address in use"},
      {ENOTCONN, "not connected"},
      {ENETRESET, "uncategorized error"},
      {EHOSTDOWN, "uncategorized error"},
      {ENOBUFS, "uncategorized error"},
      {EMFILE, "uncategorized error"},
  };
  // Codes the switch does not name, such as ENOBUFS or EMFILE, fall through to the default words.
  for (const auto& [code, words] : cases) EXPECT_EQ(connection_failure_words(code), words);
}

// A loopback listener with an ephemeral port; closed with the fixture.
class LoopbackListener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address is bound with port 0, so the system picks a free port, and getsockname then
    // reads which one it chose.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = ntohs(address.sin_port);
  }
  void TearDown() override { ::close(fd); }

  SocketAddress target() const { return {IpAddress::v4(127, 0, 0, 1), port}; }

  int fd = -1;
  std::uint16_t port = 0;
};

TEST_F(LoopbackListener, ConnectsToAListeningPort) {
  // The backlog lets the connect complete without any accept call.
  ASSERT_EQ(::listen(fd, 4), 0);
  auto socket = connect_within(target(), 2s);
  ASSERT_TRUE(socket) << socket.error();
  EXPECT_GE(socket->get(), 0);
}

TEST_F(LoopbackListener, BoundButNotListeningIsRefused) {
  // The port is bound but listen is never called, so the loopback connect is refused, and
  // connect_within reports that refusal through its text.
  auto socket = connect_within(target(), 2s);
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error(), "send: falha de conexão (connection refused)");
}

TEST(ConnectedSocket, ReleaseHandsOverAndMoveTransfersOwnership) {
  int fds[2];
  // Only fds[0] is used; the peer end is closed straight away.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  {
    ConnectedSocket first(fds[0]);
    ConnectedSocket second(std::move(first));
    // The moved-from object reports -1, so its destructor closes nothing.
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.release(), fds[0]);
  }
  // Released, so still open: closing it here succeeds exactly once.
  EXPECT_EQ(::close(fds[0]), 0);
  EXPECT_EQ(::close(fds[0]), -1);
}

}  // namespace
}  // namespace nuvra::pin
