// The whole VPN road, as root in network namespaces: the window process's command bodies
// (this test process, moved into namespace "ours") with the device key in a real Secret
// Service, the real helper started by the real launch code, and Debian's wireguard-go as
// the peer in namespace "peer".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "main/vpn_commands.h"
#include "main/vpn_key_vault.h"
#include "rig/ci.h"
#include "rig/keyring.h"
#include "rig/netns.h"
#include "rig/poll.h"
#include "rig/temp_folder.h"
#include "vpn_ipc/helper_processes.h"

namespace nuvra::main {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using rig::BackgroundProcess;
using rig::eventually;
using rig::NetNamespace;

constexpr const char* OUR_INTERFACE = "NUVRA-road";  // the kernel name of "NUVRA road"

// Each test starts with two fresh namespaces joined by a veth pair, this thread moved into "ours",
// no stored device key, and wireguard-go in "peer" trusting only the device's public key; TearDown
// undoes this in reverse order.
class HelperRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUVRA_RIG_REQUIRE_KEYRING();
    NUVRA_RIG_REQUIRE_ROOT();
    if (const std::string why = rig::missing_programs({"wireguard-go", "wg", "ping"});
        !why.empty()) {
      NUVRA_RIG_SKIP_OR_FAIL(why);
    }
    ours_.emplace("road");
    peer_.emplace("roadpeer");
    ASSERT_TRUE(rig::connect_veth(*ours_, "198.18.0.1/24", &*peer_, "198.18.0.2/24"));

    // The window process lives in "ours", so the helper it starts does too.
    home_namespace_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // The home namespace is opened before the move so TearDown can return; if that open fails,
    // home_namespace_ stays -1 and TearDown skips the return.
    const int ours = open(("/var/run/netns/" + ours_->name()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ours, 0);
    // setns moves only the calling thread, so the helper that this thread launches later starts in
    // "ours" too.
    ASSERT_EQ(setns(ours, CLONE_NEWNET), 0);
    close(ours);

    store_ = platform::make_system_credential_store();
    (void)store_->remove("nuvra.vpn.wg.one.nuvratv.desktop");
    // The recording launcher keeps the port of each launch, which TearDown and the tests pass to
    // helper_gone and helper_pid.
    client_.emplace(real_.launcher());
    add_vpn_bodies(bodies_, VpnCommandContext{*client_, *store_, flag_});

    folder_.emplace("nuvra-road");
    const std::filesystem::path& dir = folder_->path();
    ASSERT_FALSE(dir.empty());
    const std::string peer_private = wg_key("genkey", "");
    peer_public_ = wg_key("pubkey", peer_private);
    std::ofstream(dir / "peer.key") << peer_private << "\n";
    const auto device_public = bodies_.vpn_wg_public_key();
    ASSERT_TRUE(device_public) << device_public.error();

    // The pid modulo 100000 keeps the name short: pid 1234567 gives "wgr34567", which is 8
    // characters.
    peer_interface_ = "wgr" + std::to_string(getpid() % 100000);
    ASSERT_TRUE(rig::start_wireguard_go(*peer_, peer_interface_, wireguard_go_))
        << "wireguard-go did not start";
    ASSERT_TRUE(rig::configure_wireguard_go(
        *peer_, peer_interface_,
        {"listen-port", "51820", "private-key", (dir / "peer.key").string(), "peer",
         device_public->get<std::string>(), "allowed-ips", "10.9.0.2/32"},
        "10.9.0.1/24"));
  }

  void TearDown() override {
    // Closing the client first ends the link, which makes the helper tear its tunnel down and
    // exit. A port of 0 means nothing was launched, so there is nothing to wait for.
    client_.reset();
    if (const std::uint16_t port = real_.port->load(); port != 0) {
      EXPECT_TRUE(testing::helper_gone(port));
    }
    wireguard_go_.reset();
    // The thread returns home before the folder is removed, and only if the open in SetUp
    // succeeded.
    if (home_namespace_ >= 0) {
      EXPECT_EQ(setns(home_namespace_, CLONE_NEWNET), 0);
      close(home_namespace_);
    }
    folder_.reset();
  }

  std::string wg_key(const std::string& command, const std::string& input) {
    // The key is piped on stdin inside single quotes, and trimming drops wg's trailing newline.
    const std::string script =
        input.empty() ? "wg " + command : "echo '" + input + "' | wg " + command;
    return std::string(trim_ascii_white_space(rig::run_command({"sh", "-c", script}).output));
  }

  // What the service sends for a managed profile: everything but the device's key.
  std::string managed_config() const {
    // The config uses CRLF line endings and has no PrivateKey, because the device key is supplied
    // from the vault.
    return "[Interface]\r\nAddress = 10.9.0.2/24\r\n\r\n[Peer]\r\nPublicKey = " + peer_public_ +
           "\r\nEndpoint = 198.18.0.2:51820\r\nAllowedIPs = 10.9.0.0/24\r\n";
  }

  Result<ordered_json> up() {
    return bodies_.vpn_up(VpnUpArgs{managed_config(), "NUVRA road", true});
  }

  bool ping(const NetNamespace& from, const std::string& address) const {
    // One packet with a 1 s wait keeps each attempt short, so eventually can retry many times
    // within its limit.
    return from.run({"ping", "-c", "1", "-W", "1", address}).exit_code == 0;
  }

  // Links, IPv4 addresses and every routing table are captured, and a later equal snapshot shows
  // the tunnel left nothing behind.
  std::string network_snapshot() const {
    return ours_
        ->run({"sh", "-c", "ip -o link show; ip -o -4 addr show; ip -4 route show table all"})
        .output;
  }

  // ip exits non-zero when the interface does not exist.
  bool adapter_present() const {
    return ours_->run({"ip", "link", "show", OUR_INTERFACE}).exit_code == 0;
  }

  std::optional<NetNamespace> ours_;
  std::optional<NetNamespace> peer_;
  int home_namespace_ = -1;
  std::unique_ptr<platform::CredentialStore> store_;
  testing::RecordingLauncher real_{NUVRA_DESKTOP};
  std::optional<vpn_ipc::HelperClient> client_;
  std::atomic<bool> flag_{false};
  CommandBodies bodies_;
  std::optional<rig::TempFolder> folder_;
  std::string peer_public_, peer_interface_;
  std::optional<BackgroundProcess> wireguard_go_;
};

TEST_F(HelperRoadTest, CommandsBringATunnelUpToAPeerAndTakeItDownWithoutTrace) {
  // This snapshot is taken before any helper is launched.
  const std::string before = network_snapshot();
  EXPECT_EQ(bodies_.vpn_status().value(), "down");
  EXPECT_EQ(bodies_.vpn_consented().value(), false);
  ASSERT_EQ(bodies_.vpn_prepare().value(), true);
  EXPECT_EQ(bodies_.vpn_consented().value(), true);
  EXPECT_EQ(bodies_.vpn_handshake_age().value(), -1);

  const auto brought_up = up();
  ASSERT_TRUE(brought_up) << brought_up.error();
  EXPECT_TRUE(flag_.load());
  // The first ping may have to wait for the handshake, so it is retried for up to 10 s.
  ASSERT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); }));
  EXPECT_TRUE(ping(*peer_, "10.9.0.2"));
  // The handshake happened during the ping wait above, so its age falls within that 10 s bound.
  const std::int64_t age = bodies_.vpn_handshake_age().value().get<std::int64_t>();
  EXPECT_GE(age, 0);
  EXPECT_LE(age, 10);
  EXPECT_EQ(bodies_.vpn_status().value(), "up");
  EXPECT_TRUE(flag_.load());
  // The peer knows the device by the vault's key, which the helper used.
  EXPECT_NE(peer_->run({"wg", "show", peer_interface_, "latest-handshakes"}).output.find('\t'),
            std::string::npos);

  // A successful down returns JSON null.
  EXPECT_EQ(bodies_.vpn_down().value(), nullptr);
  EXPECT_FALSE(flag_.load());
  EXPECT_EQ(bodies_.vpn_status().value(), "down");
  EXPECT_FALSE(adapter_present());
  EXPECT_EQ(network_snapshot(), before);
  EXPECT_EQ(bodies_.vpn_handshake_age().value(), -1);
}

TEST_F(HelperRoadTest, NoTunnelOutlivesItsLink) {
  const std::string before = network_snapshot();
  ASSERT_EQ(bodies_.vpn_prepare().value(), true);
  ASSERT_TRUE(up());
  ASSERT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); }));
  // This is the port of the helper that prepare launched, used to find its process.
  const std::uint16_t port = real_.port->load();

  client_.reset();  // the window process's end of the link closes
  EXPECT_TRUE(testing::helper_gone(port));
  EXPECT_FALSE(adapter_present());
  EXPECT_EQ(network_snapshot(), before);
}

TEST_F(HelperRoadTest, AKilledHelperReadsAsDownAndTheNextPrepareStartsAFreshOne) {
  ASSERT_EQ(bodies_.vpn_prepare().value(), true);
  ASSERT_TRUE(up());
  const std::uint16_t port = real_.port->load();
  const auto helper = testing::helper_pid(port);
  ASSERT_TRUE(helper);
  // SIGKILL stops the helper without letting it close its end of the link.
  ASSERT_EQ(kill(*helper, SIGKILL), 0);
  ASSERT_TRUE(testing::helper_gone(port));

  EXPECT_EQ(bodies_.vpn_status().value(), "down");
  EXPECT_FALSE(flag_.load());
  // Once the helper is dead, up is refused until a new prepare runs.
  EXPECT_EQ(bodies_.vpn_up(VpnUpArgs{managed_config(), "NUVRA road", true}).error(),
            "VPN não preparada");
  ASSERT_EQ(bodies_.vpn_prepare().value(), true);
  // The fresh helper was launched for a different port than the killed one.
  EXPECT_NE(real_.port->load(), port);
  ASSERT_TRUE(up());
  EXPECT_TRUE(eventually(10s, [&] { return ping(*ours_, "10.9.0.1"); }));
}

}  // namespace
}  // namespace nuvra::main
