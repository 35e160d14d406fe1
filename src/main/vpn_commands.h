// The host's VPN commands: what the page's VPN manager asks of the helper, and the
// window process's belief that a tunnel is up (net::vpn_tunnel_up), which the fetch guard
// reads.
//
// Every body may run beside the others on the blocking pool; their exchanges with the
// helper are serialised by the link. vpn_status, vpn_consented, vpn_handshake_age and
// vpn_down never fail: every failure becomes their neutral answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/result.h"
#include "main/commands.h"
#include "platform/credential_store.h"
#include "vpn_ipc/helper_link.h"

namespace nuvra::main {

struct VpnCommandContext {
  vpn_ipc::HelperClient& helper;
  platform::CredentialStore& store;
  std::atomic<bool>& tunnel_up;
};

// A managed configuration with the device's key put in: the line "PrivateKey = <key>"
// right after the first [Interface] header, every private-key line of an [Interface]
// section dropped, "\n" line ends. Fails with "Interface ausente no .conf da VPN" when
// there is no [Interface] header. The result holds the key: wipe it after use.
Result<std::string> insert_device_key(std::string_view config, std::string_view key_base64);

// "up" or "down", or the helper's other status word.
std::string vpn_status(const VpnCommandContext& context);
// Whether a linked helper answers at all.
bool vpn_consented(const VpnCommandContext& context);
// Seconds since the tunnel's last handshake; -1 for none or no answer.
std::int64_t vpn_handshake_age(const VpnCommandContext& context);
void vpn_unpin_endpoint(const VpnCommandContext& context, const IpAddress& ip);
// Errors: the key store's texts, "Interface ausente no .conf da VPN", the link's texts
// ("VPN não preparada" without a helper), the helper's "error", "falha ao subir a VPN".
Status vpn_up(const VpnCommandContext& context, VpnUpArgs args);
void vpn_down(const VpnCommandContext& context);
// The device key's X25519 public key in Base64; the key store's texts on failure.
Result<std::string> vpn_wg_public_key(const VpnCommandContext& context);

// The eight VPN bodies of the command table over `context`.
void add_vpn_bodies(CommandBodies& bodies, const VpnCommandContext& context);

}  // namespace nuvra::main
