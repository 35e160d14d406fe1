/*
 * Runs the rig for real as root: two namespaces joined by veth, a hosts entry resolved inside one
 * of them, and a listener reached from the other, then checks that the destructors removed the
 * namespace and its hosts folder. A second test links a namespace to the root namespace.
 */
#include "rig/netns.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nuvra::rig {
namespace {

using namespace std::chrono_literals;

TEST(NetNamespaceTest, VethServerAndHostsFileWorkAndAreRemoved) {
  NUVRA_RIG_REQUIRE_ROOT();
  // Kept outside the block so the cleanup checks can run after the destructors.
  std::string client_name;
  {
    NetNamespace client("rigc");
    NetNamespace server("rigs");
    client_name = client.name();
    ASSERT_TRUE(connect_veth(client, "198.18.7.1/24", &server, "198.18.7.2/24"));
    client.write_hosts("198.18.7.2 peer.test\n");
    EXPECT_EQ(client.run({"getent", "hosts", "peer.test"}).output, "198.18.7.2      peer.test\n");

    BackgroundProcess listener(server,
                               {"python3", "-c",
                                "import socket,time;s=socket.socket();s.bind(('198.18.7.2',9000));"
                                "s.listen();time.sleep(60)"});
    EXPECT_TRUE(wait_for_tcp(client, "198.18.7.2", 9000, 5s));
    // Nothing listens on 9001, so every connect is refused; the 100 ms limit keeps this negative
    // check short.
    EXPECT_FALSE(wait_for_tcp(client, "198.18.7.2", 9001, 100ms));
    EXPECT_TRUE(listener.running());
  }
  // By here the block has ended, so both NetNamespace destructors have run.
  EXPECT_EQ(run_command({"ip", "netns", "list"}).output.find(client_name), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + client_name));
}

TEST(NetNamespaceTest, VethToRootNamespace) {
  NUVRA_RIG_REQUIRE_ROOT();
  NetNamespace ns("rigr");
  ASSERT_TRUE(connect_veth(ns, "198.18.9.1/30", nullptr, "198.18.9.2/30"));
  // A fresh veth may drop the very first ARP exchange; any of three echoes proves the link.
  EXPECT_EQ(ns.sh("ping -c3 -i0.2 -W2 198.18.9.2 >/dev/null"), 0);
}

}  // namespace
}  // namespace nuvra::rig
