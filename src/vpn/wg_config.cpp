/*
 * Turns configuration text into a WgConfig: read_wg_config_lines classifies the lines, the lambda
 * in parse_wg_config passes each entry to the reader for its section, and both readers write into
 * one Reading. Because that Reading spans all sections, repeated [Peer] sections merge and a later
 * line of a key overwrites the earlier one. The first bad value ends the reading, and the required
 * fields are checked only after the last line.
 */
#include "vpn/wg_config.h"

#include <algorithm>

#include "base/ipv4_cidr.h"
#include "base/text.h"
#include "vpn/wg_config_lines.h"
#include "vpn/wg_key.h"

namespace nuvra::vpn {
namespace {

// Inclusive bounds; an MTU outside them becomes unset, not an error.
constexpr std::uint16_t MIN_MTU = 576;
constexpr std::uint16_t MAX_MTU = 9000;

// Keeps the fields that have been seen; presence of the required keys is checked at the end.
struct Reading {
  WgConfig config;
  bool has_private_key = false;
  bool has_public_key = false;
  bool has_address = false;
};

Status read_interface_key(std::string_view key, std::string_view value, Reading& reading) {
  WgConfig& config = reading.config;
  if (key == "privatekey") {
    NUVRA_ASSIGN_OR_RETURN(config.private_key, decode_wg_key(value));
    reading.has_private_key = true;
  } else if (key == "address") {
    NUVRA_ASSIGN_OR_RETURN(config.address, parse_ipv4_cidr(value.substr(0, value.find(','))));
    reading.has_address = true;
  } else if (key == "dns") {
    // Each DNS line restarts the list, so the last one wins.
    config.dns.clear();
    for (std::string_view piece : split(value, ',')) {
      piece = trim_unicode_white_space(piece);
      if (piece.empty()) continue;
      const auto address = parse_ip(piece);
      if (!address) return Error{"Interface.DNS inválido: " + std::string(piece)};
      config.dns.push_back(ip_text(*address));
    }
  } else if (key == "mtu") {
    const auto mtu = parse_unsigned<std::uint16_t>(value);
    // An invalid later MTU, such as 1 after 1280, resets the field to unset.
    config.mtu = mtu && *mtu >= MIN_MTU && *mtu <= MAX_MTU ? mtu : std::nullopt;
  }
  return Ok{};
}

Status read_peer_key(std::string_view key, std::string_view value, Reading& reading) {
  WgConfig& config = reading.config;
  if (key == "publickey") {
    NUVRA_ASSIGN_OR_RETURN(const auto decoded, decode_wg_key(value));
    std::copy(decoded.bytes().begin(), decoded.bytes().end(), config.public_key.begin());
    reading.has_public_key = true;
  } else if (key == "presharedkey") {
    NUVRA_ASSIGN_OR_RETURN(config.preshared_key, decode_wg_key(value));
  } else if (key == "endpoint") {
    config.endpoint = std::string(value);
  } else if (key == "allowedips") {
    config.allowed_ips.clear();
    for (std::string_view piece : split(value, ',')) {
      piece = trim_unicode_white_space(piece);
      // Pieces containing ":" are taken as IPv6 and skipped without parsing, so "::/0" adds
      // nothing.
      if (piece.empty() || piece.find(':') != std::string_view::npos) continue;
      NUVRA_ASSIGN_OR_RETURN(const Ipv4Cidr cidr, parse_ipv4_cidr(piece));
      config.allowed_ips.push_back(cidr);
    }
  } else if (key == "persistentkeepalive") {
    // A value that does not parse, such as "off" or "-1", leaves the field unset.
    config.persistent_keepalive = parse_unsigned<std::uint16_t>(value);
  }
  return Ok{};
}

}  // namespace

Result<WgConfig> parse_wg_config(std::string_view text) {
  Reading reading;
  const auto read_line = [&](const WgConfigLine& line) -> Status {
    if (line.kind != WgLineKind::entry) return Ok{};
    switch (line.section) {
      case WgSection::interface:
        return read_interface_key(line.key, line.value, reading);
      case WgSection::peer:
        return read_peer_key(line.key, line.value, reading);
      case WgSection::none:
        return Ok{};
    }
    return Ok{};
  };
  NUVRA_RETURN_IF_ERROR(read_wg_config_lines(text, read_line));
  // The checks run in this order, so a text lacking several fields reports the private key. An
  // "Endpoint =" line with no value counts as absent.
  if (!reading.has_private_key) return Error{"Interface.PrivateKey ausente"};
  if (!reading.has_address) return Error{"Interface.Address ausente"};
  if (!reading.has_public_key) return Error{"Peer.PublicKey ausente"};
  if (reading.config.endpoint.empty()) return Error{"Peer.Endpoint ausente"};
  return std::move(reading.config);
}

}  // namespace nuvra::vpn
