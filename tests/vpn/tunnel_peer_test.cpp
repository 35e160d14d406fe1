// Our tunnel (the driver in namespace "ours") against Debian's wireguard-go (namespace
// "peer"), joined by a veth pair in 198.18.0.0/15.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "rig/netns.h"
#include "rig/poll.h"
#include "rig/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using nuvra::rig::BackgroundProcess;
using nuvra::rig::eventually;
using nuvra::rig::NetNamespace;

constexpr const char* OUR_INTERFACE = "NUVRA-test";  // the kernel name of "NUVRA test"
constexpr const char* PEER_ADDRESS = "198.18.0.2";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  return content.str();
}

struct Descriptors {
  int count = 0;            // descriptors of the process that lead to the file
  std::string inheritable;  // those of them without close-on-exec, by number
};

// The descriptors of process `pid` that lead to `file`, and which of them a program it
// starts would inherit.
Descriptors descriptors_of(pid_t pid, const std::string& file) {
  Descriptors found;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != file) continue;
    ++found.count;
    const std::string number = entry.path().filename().string();
    const std::string info = read_file(proc / "fdinfo" / number);
    std::smatch flags;
    if (!std::regex_search(info, flags, std::regex("flags:\\s*([0-7]+)")) ||
        (std::stoul(flags[1], nullptr, 8) & O_CLOEXEC) == 0) {
      found.inheritable += number + " ";
    }
  }
  return found;
}

class TunnelPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUVRA_RIG_REQUIRE_ROOT();
    if (const std::string why = nuvra::rig::missing_programs({"wireguard-go", "wg", "ping"});
        !why.empty()) {
      NUVRA_RIG_SKIP_OR_FAIL(why);
    }
    ours_.emplace("vpnours");
    peer_.emplace("vpnpeer");
    ASSERT_TRUE(nuvra::rig::connect_veth(*ours_, "198.18.0.1/24", &*peer_, "198.18.0.2/24"));
    folder_.emplace("nuvra-vpn");
    ASSERT_FALSE(dir().empty());

    const std::string our_private = key("genkey", "");
    const std::string peer_private = key("genkey", "");
    peer_public_ = key("pubkey", peer_private);
    our_public_ = key("pubkey", our_private);
    our_private_ = our_private;
    preshared_ = key("genpsk", "");
    std::ofstream(dir() / "peer.key") << peer_private << "\n";
    std::ofstream(dir() / "preshared.key") << preshared_ << "\n";

    peer_interface_ = "wgp" + std::to_string(getpid() % 100000);
    ASSERT_TRUE(nuvra::rig::start_wireguard_go(*peer_, peer_interface_, wireguard_go_))
        << "wireguard-go did not start";
    ASSERT_TRUE(nuvra::rig::configure_wireguard_go(
        *peer_, peer_interface_,
        {"listen-port", "51820", "private-key", (dir() / "peer.key").string(), "peer", our_public_,
         "preshared-key", (dir() / "preshared.key").string(), "allowed-ips", "10.9.0.2/32,::/0"},
        "10.9.0.1/24"));
  }

  void TearDown() override {
    driver_.reset();
    wireguard_go_.reset();  // killed by pid before its namespace goes
    folder_.reset();
  }

  std::string key(const std::string& command, const std::string& input) {
    const std::string script =
        input.empty() ? "wg " + command : "echo '" + input + "' | wg " + command;
    return trimmed(nuvra::rig::run_command({"sh", "-c", script}).output);
  }

  std::string config(const std::string& extra_interface = "") const {
    return "[Interface]\nPrivateKey = " + our_private_ + "\nAddress = 10.9.0.2/24\n" +
           extra_interface + "\n[Peer]\nPublicKey = " + peer_public_ +
           "\nPresharedKey = " + preshared_ + "\nEndpoint = " + PEER_ADDRESS +
           ":51820\nAllowedIPs = 10.9.0.0/24, ::/0\n";
  }

  std::filesystem::path write_config(const std::string& name, const std::string& text) {
    const auto path = dir() / name;
    std::ofstream(path) << text;
    return path;
  }

  void start_driver(const std::filesystem::path& config_path) {
    driver_.emplace(*ours_, std::vector<std::string>{NUVRA_TUNNEL_DRIVER, config_path.string(),
                                                     "NUVRA test", report_path().string()});
  }

  const std::filesystem::path& dir() const { return folder_->path(); }

  std::filesystem::path report_path() const { return dir() / "report.txt"; }
  std::string report() const { return read_file(report_path()); }
  // The report without its handshake ages.
  std::vector<std::string> milestones() const {
    std::vector<std::string> lines;
    std::istringstream text(report());
    for (std::string line; std::getline(text, line);) {
      if (!line.starts_with("age ")) lines.push_back(line);
    }
    return lines;
  }

  bool ping(const NetNamespace& from, const std::string& address) const {
    return from.run({"ping", "-c", "1", "-W", "1", address}).exit_code == 0;
  }

  // What a tunnel could change: links, IPv4 addresses, routes. (IPv6 link-local addresses
  // of the veth change state on their own while duplicate detection runs.)
  std::string network_snapshot() const {
    return ours_
        ->run({"sh", "-c",
               "ip -o link show; ip -o -4 addr show; ip -4 route show table all; ip -6 route show"})
        .output;
  }

  long counter(const NetNamespace& ns, const std::string& interface, const char* which) const {
    const auto out = ns.run({"cat", "/sys/class/net/" + interface + "/statistics/" + which});
    return out.exit_code == 0 ? std::stol(out.output) : -1;
  }

  std::optional<NetNamespace> ours_;
  std::optional<NetNamespace> peer_;
  std::optional<nuvra::rig::TempFolder> folder_;
  std::string our_private_, our_public_, peer_public_, preshared_, peer_interface_;
  std::optional<BackgroundProcess> wireguard_go_;
  std::optional<BackgroundProcess> driver_;
};

TEST_F(TunnelPeerTest, CarriesTrafficBothWaysAndTearsDownCleanly) {
  const std::string before = network_snapshot();
  start_driver(write_config("good.conf", config("MTU = 1380")));

  ASSERT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); }))
      << "no ping through the tunnel; report:\n"
      << report();
  EXPECT_TRUE(ping(*peer_, "10.9.0.2"));
  EXPECT_NE(report().find("up\n"), std::string::npos);
  // The age is whole seconds since the handshake, which may be some seconds old by the
  // time the ping got through; what matters is that it is no longer -1.
  EXPECT_TRUE(eventually(3s, [&] {
    return std::regex_search(report(), std::regex("(^|\n)age [0-9]+\n"));
  })) << report();
  EXPECT_EQ(report().find("error"), std::string::npos) << report();
  EXPECT_NE(ours_->run({"ip", "link", "show", OUR_INTERFACE}).output.find("mtu 1380"),
            std::string::npos);
  // The tools the tunnel runs do not inherit the adapter.
  const Descriptors adapter = descriptors_of(driver_->pid(), "/dev/net/tun");
  EXPECT_GT(adapter.count, 0);
  EXPECT_EQ(adapter.inheritable, "");
  // The endpoint stays reachable outside the tunnel through its pinned host route.
  EXPECT_NE(ours_->run({"ip", "route", "show", std::string(PEER_ADDRESS) + "/32"}).output, "");

  // IPv6 entering our adapter (the full-tunnel halves send it there) never reaches the peer.
  ASSERT_EQ(ours_->sh(std::string("ip -6 addr add fd00::2/64 dev ") + OUR_INTERFACE), 0);
  const long adapter_sent_before = counter(*ours_, OUR_INTERFACE, "tx_packets");
  const long peer_received_before = counter(*peer_, peer_interface_, "rx_packets");
  (void)ours_->run({"ping", "-6", "-c", "3", "-i", "0.2", "-W", "1", "fd00::1"});
  EXPECT_GE(counter(*ours_, OUR_INTERFACE, "tx_packets"), adapter_sent_before + 3);
  EXPECT_EQ(counter(*peer_, peer_interface_, "rx_packets"), peer_received_before);

  // Tear-down ends the workers promptly and leaves the namespace as it was.
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(driver_->pid(), SIGTERM), 0);
  ASSERT_TRUE(eventually(10s, [&] { return !driver_->running(); }));
  // The workers wake every 250 ms; the rest is tear-down's ip calls, which a loaded machine
  // running sanitized builds makes slow. A worker that missed the stop would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
  EXPECT_NE(report().find("down"), std::string::npos);
  EXPECT_NE(ours_->run({"ip", "link", "show", OUR_INTERFACE}).exit_code, 0);
  EXPECT_EQ(network_snapshot(), before);
  // The network steps in their order: the bring-up's, then the tear-down's, all of them
  // before tunnel_down returned ("down").
  EXPECT_EQ(milestones(), (std::vector<std::string>{
                              "net address 10.9.0.2/24", "net mtu 1380", "net metric",
                              "net pin 198.18.0.2", "net add 10.9.0.0/24 via 10.9.0.2", "up",
                              "net delete 10.9.0.0/24", "net unpin 198.18.0.2", "down"}));
}

TEST_F(TunnelPeerTest, PacketsFromSourcesThePeerMayNotUseAreDropped) {
  std::string narrow = config();
  const std::string wide = "AllowedIPs = 10.9.0.0/24, ::/0";
  ASSERT_NE(narrow.find(wide), std::string::npos);
  narrow.replace(narrow.find(wide), wide.size(), "AllowedIPs = 10.9.0.1/32");
  start_driver(write_config("narrow.conf", narrow));
  ASSERT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); })) << report();
  EXPECT_TRUE(ping(*peer_, "10.9.0.2"));

  // The peer also holds 10.9.5.5; what it sends from there reaches our engine, which
  // decrypts it and must not hand it to the adapter.
  ASSERT_EQ(peer_->sh("ip addr add 10.9.5.5/32 dev " + peer_interface_), 0);
  const long delivered_before = counter(*ours_, OUR_INTERFACE, "rx_packets");
  const long peer_sent_before = counter(*peer_, peer_interface_, "tx_packets");
  EXPECT_NE(peer_->run({"ping", "-c", "3", "-i", "0.2", "-W", "1", "-I", "10.9.5.5", "10.9.0.2"})
                .exit_code,
            0);
  EXPECT_GE(counter(*peer_, peer_interface_, "tx_packets"), peer_sent_before + 3);
  EXPECT_EQ(counter(*ours_, OUR_INTERFACE, "rx_packets"), delivered_before);
  // The allowed source still gets through.
  EXPECT_TRUE(ping(*peer_, "10.9.0.2"));
}

TEST_F(TunnelPeerTest, RebuildsARunningTunnel) {
  start_driver(write_config("good.conf", config()));
  ASSERT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); })) << report();
  ASSERT_EQ(kill(driver_->pid(), SIGHUP), 0);
  ASSERT_TRUE(eventually(5s, [&] {
    const std::string text = report();
    return text.find("up\n") != text.rfind("up\n");
  })) << report();
  EXPECT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); })) << report();
  EXPECT_EQ(report().find("error"), std::string::npos) << report();
  // The running tunnel's routes and pin are removed before the new one is configured.
  const std::vector<std::string> bring_up{"net address 10.9.0.2/24",
                                          "net mtu 1420",
                                          "net metric",
                                          "net pin 198.18.0.2",
                                          "net add 10.9.0.0/24 via 10.9.0.2",
                                          "up"};
  std::vector<std::string> expected = bring_up;
  expected.push_back("net delete 10.9.0.0/24");
  expected.push_back("net unpin 198.18.0.2");
  expected.insert(expected.end(), bring_up.begin(), bring_up.end());
  EXPECT_EQ(milestones(), expected);
}

TEST_F(TunnelPeerTest, FailedBringUpsLeaveNothingBehind) {
  const std::string before = network_snapshot();
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"malformed", "[Interface]\nAddress = 10.9.0.2/24\n", "error: Interface.PrivateKey ausente"},
      {"bad key", config("PrivateKey = AAAA"), "error: chave com 3 bytes (esperado 32)"},
      {"no port", config() + "[Peer]\nEndpoint = " + PEER_ADDRESS + "\n",
       "error: endpoint '198.18.0.2' não resolveu: invalid socket address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out =
        ours_->run({NUVRA_TUNNEL_DRIVER, write_config("bad.conf", c.text).string(), "NUVRA test"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(trimmed(out.output), c.error);
    EXPECT_EQ(network_snapshot(), before);
  }

  // The tunnel address already held by another interface: the adapter is made, then
  // removed again when the address step fails.
  const std::string veth = nuvra::rig::veth_end_name(*ours_);
  ASSERT_EQ(ours_->sh("ip addr add 10.9.0.2/32 dev " + veth), 0);
  const std::string with_conflict = network_snapshot();
  const auto out =
      ours_->run({NUVRA_TUNNEL_DRIVER, write_config("good.conf", config()).string(), "NUVRA test"});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(trimmed(out.output), "error: Outra VPN deste computador (\"" + veth +
                                     "\") já usa o endereço 10.9.0.2. Desligue-a para conectar a "
                                     "VPN do servidor.");
  EXPECT_EQ(network_snapshot(), with_conflict);
}

}  // namespace
