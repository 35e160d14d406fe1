/*
 * Carries out the page's VPN commands by exchanging JSON requests with the helper link and keeping
 * the shared tunnel_up flag in step with the answers. Only a successful up reply sets the flag; a
 * status other than "up", a down request, and a failed or unlinked exchange clear it. A managed up
 * first loads or creates the device key, splices it into the configuration, and wipes the
 * intermediate copies. add_vpn_bodies wraps these functions as command bodies sharing one context.
 */
#include "main/vpn_commands.h"

#include <limits>

#include "main/vpn_key_vault.h"
#include "platform/secret_wipe.h"
#include "vpn/wg_config_lines.h"
#include "wg/crypto.h"

namespace nuvra::main {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The reply's "ok" is exactly true.
bool reply_ok(const json& reply) {
  return reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
         reply["ok"].get<bool>();
}

}  // namespace

// Copies the configuration line by line, ending each line with a newline so CRLF input comes out
// as LF, drops private-key entries inside interface sections, and adds the device key once after
// the first interface header.
Result<std::string> insert_device_key(std::string_view config, std::string_view key_base64) {
  std::string out;
  // The extra 16 bytes cover the added "PrivateKey = " prefix and its newline.
  out.reserve(config.size() + key_base64.size() + 16);
  bool inserted = false;
  (void)vpn::read_wg_config_lines(config, [&](const vpn::WgConfigLine& line) -> Status {
    const bool in_interface = line.section == vpn::WgSection::interface;
    if (line.kind == vpn::WgLineKind::entry && in_interface && line.key == "privatekey") {
      return Ok{};
    }
    out.append(line.text).push_back('\n');
    if (line.kind == vpn::WgLineKind::header && in_interface && !inserted) {
      out.append("PrivateKey = ").append(key_base64).push_back('\n');
      inserted = true;
    }
    return Ok{};
  });
  if (!inserted) {
    // The partial copy may already hold configuration text, so it is wiped before being dropped.
    platform::wipe_secret_text(out);
    return Error{"Interface ausente no .conf da VPN"};
  }
  return out;
}

std::string vpn_status(const VpnCommandContext& context) {
  if (context.helper.linked()) {
    const auto reply = context.helper.request(vpn_ipc::status_request());
    if (reply && reply->is_object() && reply->contains("status") &&
        (*reply)["status"].is_string()) {
      std::string status = (*reply)["status"].get<std::string>();
      // This only clears the flag: a status of "up" leaves it unchanged.
      if (status != "up") context.tunnel_up.store(false);
      return status;
    }
  }
  context.tunnel_up.store(false);
  return "down";
}

bool vpn_consented(const VpnCommandContext& context) {
  return context.helper.linked() && context.helper.request(vpn_ipc::status_request()).ok();
}

std::int64_t vpn_handshake_age(const VpnCommandContext& context) {
  if (!context.helper.linked()) return -1;
  const auto reply = context.helper.request(vpn_ipc::handshake_request());
  if (!reply || !reply->is_object() || !reply->contains("age")) return -1;
  const json& age = (*reply)["age"];
  // Non-negative JSON integers parse as unsigned, so signed values are taken directly and unsigned
  // ones only when they fit in int64; anything else, such as a fraction or a string, gives -1.
  if (age.is_number_integer() && !age.is_number_unsigned()) return age.get<std::int64_t>();
  if (age.is_number_unsigned() &&
      age.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(age.get<std::uint64_t>());
  }
  return -1;
}

void vpn_unpin_endpoint(const VpnCommandContext& context, const IpAddress& ip) {
  if (!context.helper.linked()) return;
  (void)context.helper.request(vpn_ipc::unpin_request(ip_text(ip)));
}

Status vpn_up(const VpnCommandContext& context, VpnUpArgs args) {
  if (args.managed) {
    auto key = load_or_create_vpn_key(context.store);
    if (!key) return Error{key.error()};
    std::string encoded = key_base64(key->bytes());
    key->clear();
    auto with_key = insert_device_key(args.config, encoded);
    platform::wipe_secret_text(encoded);
    platform::wipe_secret_text(args.config);
    if (!with_key) return Error{with_key.error()};
    args.config = std::move(*with_key);
  }
  // Cleared before the request so a failed exchange leaves the tunnel marked down; a managed
  // configuration without an interface header has already returned above with the flag untouched.
  context.tunnel_up.store(false);
  vpn_ipc::HelperRequest request =
      vpn_ipc::up_request(std::move(args.config), std::move(args.name));
  platform::wipe_secret_text(args.config);
  const auto reply = context.helper.request(request);
  // Until this wipe the request still holds the configuration, including the device key in a
  // managed up.
  platform::wipe_secret_text(request["config"].get_ref<std::string&>());
  if (!reply) return Error{reply.error()};
  const bool ok = reply_ok(*reply);
  context.tunnel_up.store(ok);
  if (ok) return Ok{};
  // The helper's error text is used even when it is empty; a missing or non-string error falls
  // back to the generic text.
  if (reply->is_object() && reply->contains("error") && (*reply)["error"].is_string()) {
    return Error{(*reply)["error"].get<std::string>()};
  }
  return Error{"falha ao subir a VPN"};
}

void vpn_down(const VpnCommandContext& context) {
  context.tunnel_up.store(false);
  if (context.helper.linked()) (void)context.helper.request(vpn_ipc::down_request());
}

Result<std::string> vpn_wg_public_key(const VpnCommandContext& context) {
  auto key = load_or_create_vpn_key(context.store);
  if (!key) return Error{key.error()};
  const wg::Key public_key = wg::dh_public(*key);
  key->clear();
  return key_base64(public_key);
}

void add_vpn_bodies(CommandBodies& bodies, const VpnCommandContext& context) {
  // Each body copies the context, whose members are references, so every body acts on the same
  // helper, store and flag, and these must outlive the bodies.
  bodies.vpn_prepare = [context]() -> Result<ordered_json> {
    NUVRA_ASSIGN_OR_RETURN(auto linked, context.helper.prepare());
    return ordered_json(linked);
  };
  bodies.vpn_consented = [context]() -> Result<ordered_json> {
    return ordered_json(vpn_consented(context));
  };
  bodies.vpn_up = [context](VpnUpArgs args) -> Result<ordered_json> {
    const Status done = vpn_up(context, std::move(args));
    if (!done) return Error{done.error()};
    return ordered_json();
  };
  bodies.vpn_down = [context]() -> Result<ordered_json> {
    vpn_down(context);
    return ordered_json();
  };
  bodies.vpn_status = [context]() -> Result<ordered_json> {
    return ordered_json(vpn_status(context));
  };
  bodies.vpn_wg_public_key = [context]() -> Result<ordered_json> {
    NUVRA_ASSIGN_OR_RETURN(auto key, vpn_wg_public_key(context));
    return ordered_json(std::move(key));
  };
  bodies.vpn_handshake_age = [context]() -> Result<ordered_json> {
    return ordered_json(vpn_handshake_age(context));
  };
  bodies.vpn_unpin_endpoint = [context](IpAddress ip) -> Result<ordered_json> {
    vpn_unpin_endpoint(context, ip);
    return ordered_json();
  };
}

}  // namespace nuvra::main
