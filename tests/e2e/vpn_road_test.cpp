// One road through the real program: the real window (real embedded interface) in a
// private X session, inside a network namespace whose only way out is a veth to a second
// namespace holding
//   - a stand-in for the device API over HTTPS (tests/e2e/service_stub.py) at the API's
//     own name, with a certificate for this build's test pins from a CA made for this run,
//   - the VPN node's gate, and
//   - Debian's wireguard-go as the node.
// The page starts from the device's refresh token (in a private keyring), loads the device
// configuration, registers the device's WireGuard key, and the VPN gate brings the managed
// tunnel up through the real helper: lease, knock, up, handshake. The proof is on the
// service's side (the public address read through the tunnel, the node's handshake, a
// ping across the tunnel) and on screen (the badge's VPN dot turns green).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "build_settings.h"
#include "e2e/road_service.h"

namespace nuvra::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* CLIENT_IP = "198.18.0.1";
constexpr const char* NODE_IP = "198.18.0.2";  // the gate and the WireGuard endpoint
constexpr const char* API_IP = "198.18.1.2";   // reached through the tunnel once it is up
constexpr const char* API_NET = "198.18.1.0/24";
constexpr const char* TUNNEL_IP = "10.7.0.2";
constexpr auto ROAD_LIMIT = 150s;

// The status badge as it appears on screen, found in the top right quarter of the window
// by its VPN dot: green (#22C55E at 45 % over the dark background) while the tunnel is up.
// Columns are relative to the quarter; `left` and `right` bound the badge's text, which
// sits on both sides of the dot (the version left, the addresses right).
struct BadgeOnScreen {
  int dot = 0;
  int left = 0;
  int right = 0;
};

bool is_green(std::uint32_t pixel) {
  const int r = (pixel >> 16) & 0xff;
  const int g = (pixel >> 8) & 0xff;
  const int b = pixel & 0xff;
  return g >= 60 && g > r + 40 && g > b + 25;
}

bool is_ink(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) > 33 + 45;
}

std::optional<BadgeOnScreen> find_green_badge(const x_rig::XServer& x, ::Window window) {
  const auto rect = x.client_rect(window);
  if (!rect) return std::nullopt;
  const x_rig::Rect corner{rect->x + rect->width / 2, rect->y, rect->width / 2, rect->height / 4};
  const auto pixels = x.capture(corner);
  const auto at = [&](int col, int row) {
    return pixels[static_cast<std::size_t>(row) * corner.width + col];
  };
  for (int row = 0; row < corner.height; ++row) {
    for (int col = 0; col < corner.width; ++col) {
      if (!is_green(at(col, row))) continue;
      // Columns with ink in the dot's band; the badge ends where a wide gap begins.
      const auto inked = [&](int c) {
        for (int r = std::max(0, row - 8); r < std::min(corner.height, row + 8); ++r) {
          if (is_ink(at(c, r))) return true;
        }
        return false;
      };
      constexpr int GAP = 24;
      BadgeOnScreen badge{col, col, col};
      for (int c = col, gap = 0; c >= 0 && gap < GAP; --c) {
        gap = inked(c) ? 0 : gap + 1;
        if (gap == 0) badge.left = c;
      }
      for (int c = col, gap = 0; c < corner.width && gap < GAP; ++c) {
        gap = inked(c) ? 0 : gap + 1;
        if (gap == 0) badge.right = c;
      }
      return badge;
    }
  }
  return std::nullopt;
}

// Both addresses ("198.18.0.1 → 10.7.0.2", 21 characters) right of the dot are well over
// twice as wide as the version left of it ("2.0.90"); one address alone is not.
bool shows_both_addresses(const BadgeOnScreen& badge) {
  return badge.right - badge.dot > 5 * (badge.dot - badge.left) / 2;
}

TEST(VpnRoad, GateBringsTheManagedTunnelUpThroughTheRealHelper) {
  NUVRA_RIG_REQUIRE_ROOT();
  if (const std::string why = why_road_cannot_run({"wireguard-go", "wg", "ping"}); !why.empty()) {
    NUVRA_RIG_SKIP_OR_FAIL(why);
  }

  std::unique_ptr<DesktopSession> session;
  NUVRA_E2E_START_SESSION(session);
  const std::filesystem::path dir = session->folder() / "road";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(make_api_certificates(dir));

  rig::NetNamespace client("road"), server("roadsrv");
  const NamespaceReaper reaper{client};
  ASSERT_TRUE(rig::connect_veth(client, std::string(CLIENT_IP) + "/24", &server,
                                std::string(NODE_IP) + "/24"));
  ASSERT_EQ(server.sh(std::string("ip addr add ") + API_IP + "/32 dev lo"), 0);
  // A /24 via the node, so that the tunnel's /32 for the API takes over once it is up.
  ASSERT_EQ(client.sh(std::string("ip route add ") + API_NET + " via " + NODE_IP), 0);
  client.write_hosts(std::string(API_IP) + " " + std::string(settings::API_HOST) + "\n");

  // The node: wireguard-go with an interface name of this run only.
  const std::string peer_if = "wgroad" + std::to_string(getpid() % 100000);
  const std::string peer_private = trimmed(rig::run_command({"wg", "genkey"}).output);
  const std::string peer_public =
      trimmed(rig::run_command({"sh", "-c", "echo '" + peer_private + "' | wg pubkey"}).output);
  std::ofstream(dir / "peer.key") << peer_private << "\n";
  std::optional<rig::BackgroundProcess> wireguard_go;
  ASSERT_TRUE(rig::start_wireguard_go(server, peer_if, wireguard_go, 10s))
      << "wireguard-go did not start";
  ASSERT_TRUE(rig::configure_wireguard_go(
      server, peer_if, {"listen-port", "51820", "private-key", (dir / "peer.key").string()},
      "10.7.0.1/24"));

  const std::filesystem::path log = dir / "service.log";
  rig::BackgroundProcess service(
      server, {"python3", NUVRA_SERVICE_STUB, (dir / "api.pem").string(), NUVRA_TEST_SERVICE_KEY,
               API_IP, log.string(), "--vpn", NODE_IP, "7000", peer_if, peer_public});
  ASSERT_TRUE(rig::wait_for_tcp(client, API_IP, 443, 10s)) << "the service stub did not start";
  ASSERT_TRUE(rig::wait_for_tcp(client, NODE_IP, 7000, 10s)) << "the gate did not start";

  rig::Child& program =
      session->launch("road", {"ip", "netns", "exec", client.name(), NUVRA_ROAD_LAUNCH,
                               (dir / "ca.pem").string(), "road-refresh-token"});
  const ::Window window = wait_for_titled_window(*session, START_LIMIT);
  ASSERT_NE(window, 0u) << session->error_output("road");
  ASSERT_TRUE(session->wait_for_page(window, START_LIMIT)) << session->error_output("road");
  // The window carries the application's own icon.
  EXPECT_TRUE(session->x().icon_size(window).has_value());

  // The service sees: the configuration without a key, the key registered, the reloaded
  // configuration, a lease, the knock, and a public-address read from the tunnel address.
  const std::string through_tunnel = std::string("ip ") + TUNNEL_IP;
  const bool arrived = rig::eventually(
      ROAD_LIMIT, [&] { return read_file(log).find(through_tunnel) != std::string::npos; });
  const std::string calls = read_file(log);
  ASSERT_TRUE(arrived) << "service calls:\n" << calls << session->error_output("road");
  for (const std::string& expected :
       std::vector<std::string>{"token", "config unkeyed", "key ", "config keyed", "lease srv-road",
                                "knock road-lease-token", std::string("ip ") + CLIENT_IP}) {
    EXPECT_NE(calls.find(expected), std::string::npos) << expected << " missing in:\n" << calls;
  }
  EXPECT_LT(calls.find("key "), calls.find("lease srv-road")) << calls;

  // The node has a handshake with the device, and packets cross the tunnel both ways.
  const std::string handshakes = server.run({"wg", "show", peer_if, "latest-handshakes"}).output;
  EXPECT_EQ(handshakes.find("\t0\n"), std::string::npos) << handshakes;
  EXPECT_EQ(server.run({"ping", "-c", "1", "-W", "3", TUNNEL_IP}).exit_code, 0);

  // The badge copies the manager's state and the addresses every 1.5 s: its dot turns
  // green and the direct address gets the VPN address beside it.
  std::optional<BadgeOnScreen> badge;
  const bool both = rig::eventually(10s, [&] {
    badge = find_green_badge(session->x(), window);
    return badge && shows_both_addresses(*badge);
  });
  save_screenshot(session->x(), window, std::filesystem::path(NUVRA_ARTIFACTS) / "vpn-road.ppm");
  ASSERT_TRUE(badge.has_value()) << "no green VPN dot in the window's top right corner";
  EXPECT_TRUE(both) << "the badge's text right of the dot is " << badge->right - badge->dot
                    << " px wide, the version left of it " << badge->dot - badge->left << " px";

  program.stop(5s);
}

}  // namespace
}  // namespace nuvra::e2e
