/*
 * Turns the Windows netsh, route and PowerShell command lines the tunnel issues into Translation
 * records: ip argument lists, a DNS list change, a query kind with its subject, or a refusal with
 * its reason. translate_tool_command picks one translator per tool, and each matches exact word
 * positions. Interface indexes go through the caller's name_of lookup. The parse functions read
 * ip's text output line by line with split_words and value_after, and apply_dns_change folds
 * set_dns and add_dns results into a server list the caller holds.
 */
#include "platform/linux/tool_runner_translate.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "base/text.h"

namespace nuvra::platform::linux_tools {
namespace {

using Args = std::vector<std::string>;
using Kind = Translation::Kind;

Translation refused(std::string why) {
  Translation t;
  t.kind = Kind::refused;
  t.subject = std::move(why);
  return t;
}

Translation run_ip(std::vector<Args> calls) {
  Translation t;
  t.kind = Kind::run_ip;
  t.ip_calls = std::move(calls);
  return t;
}

Translation of_kind(Kind kind, std::string subject = {}, std::string interface_name = {}) {
  Translation t;
  t.kind = kind;
  t.subject = std::move(subject);
  t.interface_name = std::move(interface_name);
  return t;
}

// Splits on '\n' without copying; a trailing newline yields no empty last line, so "a\nb\n" gives
// two views.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

// The word after `key` in `fields`, if any.
std::optional<std::string_view> value_after(const std::vector<std::string_view>& fields,
                                            std::string_view key) {
  const auto it = std::find(fields.begin(), fields.end(), key);
  // Only the first occurrence of key counts; a key that is the last word has no value.
  if (it == fields.end() || it + 1 == fields.end()) return std::nullopt;
  return *(it + 1);
}

std::optional<unsigned> mask_to_prefix(std::string_view mask) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = mask.find('.');
    const std::string_view part = i == 3 ? mask : mask.substr(0, dot);
    unsigned octet = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), octet);
    if (error != std::errc() || end != part.data() + part.size() || octet > 255) {
      return std::nullopt;
    }
    value = (value << 8) | octet;
    if (i < 3) {
      if (dot == std::string_view::npos) return std::nullopt;
      mask.remove_prefix(dot + 1);
    }
  }
  const unsigned prefix = static_cast<unsigned>(std::countl_one(value));
  // The prefix < 32 guard avoids shifting a 32-bit value by 32, which is undefined; an all-ones
  // mask returns 32.
  if (prefix < 32 && (value << prefix) != 0) return std::nullopt;  // not contiguous
  return prefix;
}

// The text between the first pair of single quotes after `marker`.
std::optional<std::string> quoted_after(std::string_view script, std::string_view marker) {
  const std::size_t at = script.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = script.find('\'', at);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = script.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(script.substr(open + 1, close - open - 1));
}

Translation translate_powershell(const Args& args) {
  if (args.empty()) return refused("powershell: no script");
  // Only the script, the last argument, is inspected; the markers are tried in this order and the
  // first match wins.
  const std::string& script = args.back();
  if (auto endpoint = quoted_after(script, "Find-NetRoute -RemoteIPAddress")) {
    return of_kind(Kind::route_lookup, *endpoint);
  }
  if (script.find("Get-NetRoute -DestinationPrefix '0.0.0.0/0'") != std::string::npos) {
    return of_kind(Kind::default_gateway);
  }
  if (auto ip = quoted_after(script, "Get-NetIPAddress -IPAddress")) {
    return of_kind(Kind::address_owner, *ip);
  }
  return refused("powershell: script has no Linux equivalent");
}

Translation translate_route(const Args& args, const InterfaceNameOf& name_of) {
  if (args.size() == 2 && args[0] == "delete") {
    // "route delete X" removes the host route X/32, matching the host routes added below.
    return run_ip({{"-4", "route", "del", args[1] + "/32"}});
  }
  const bool with_interface = args.size() == 9 && args[7] == "if";
  if (args[0] == "add" && (args.size() == 7 || with_interface) && args[2] == "mask" &&
      args[3] == "255.255.255.255" && args[5] == "metric") {
    Args call{"-4", "route", "add", args[1] + "/32", "via", args[4], "metric", args[6]};
    if (with_interface) {
      const auto name = name_of(args[8]);
      if (!name) return refused("route: interface " + args[8] + " not found");
      call.insert(call.end(), {"dev", *name});
    }
    return run_ip({call});
  }
  return refused("route: command has no Linux equivalent");
}

Translation translate_netsh(const Args& args, const InterfaceNameOf& name_of) {
  if (args.size() < 5 || args[0] != "interface" || (args[1] != "ipv4" && args[1] != "ipv6")) {
    return refused("netsh: command has no Linux equivalent");
  }
  const std::string family = args[1] == "ipv4" ? "-4" : "-6";
  const std::string& verb = args[2];
  const std::string& object = args[3];
  // The interface is the fifth word, except for routes, where it follows the prefix.
  const std::string& index_text = object == "route" && args.size() > 5 ? args[5] : args[4];
  // Every netsh form needs its interface resolved first, so an unknown index refuses the line
  // whatever the verb.
  const auto name = name_of(index_text);
  if (!name) return refused("netsh: interface " + index_text + " not found");

  if (verb == "set" && object == "address" && args.size() == 8 && args[5] == "static") {
    const auto prefix = mask_to_prefix(args[7]);
    if (!prefix) return refused("netsh: invalid mask " + args[7]);
    Translation t =
        run_ip({{"-4", "address", "flush", "dev", *name},
                {"-4", "address", "add", args[6] + "/" + std::to_string(*prefix), "dev", *name}});
    t.kind = Kind::set_address;
    t.subject = args[6];
    t.interface_name = *name;
    return t;
  }
  if (verb == "set" && object == "subinterface" && args.size() >= 6 &&
      args[5].starts_with("mtu=")) {
    // One link MTU serves both families on Linux; the IPv4 line sets it.
    if (family == "-6") return of_kind(Kind::nothing_to_do);
    return run_ip({{"link", "set", "dev", *name, "mtu", args[5].substr(4)}});
  }
  if (verb == "set" && object == "interface" && args.size() == 6 &&
      args[5].starts_with("metric=")) {
    // Linux has no interface metric; the tunnel's routes are more specific than the
    // default route, which is what the low metric achieves on Windows.
    return of_kind(Kind::nothing_to_do);
  }
  if (object == "dnsservers" && verb == "set" && args.size() == 8 && args[5] == "static") {
    return of_kind(Kind::set_dns, args[6], *name);
  }
  if (object == "dnsservers" && verb == "add" && args.size() == 7 && args[6] == "index=2") {
    return of_kind(Kind::add_dns, args[5], *name);
  }
  if (object == "route" && verb == "add" && args.size() >= 7) {
    Args call{family, "route", "add", args[4], "dev", *name};
    // Word 6 is either metric=1 or a next hop; only metric=1 adds a metric, and any later words
    // are ignored.
    if (args[6] == "metric=1") call.insert(call.end(), {"metric", "1"});
    // A next hop equal to the tunnel's own address means on the link: plain "dev".
    return run_ip({call});
  }
  if (object == "route" && verb == "delete" && args.size() == 6) {
    return run_ip({{family, "route", "del", args[4], "dev", *name}});
  }
  return refused("netsh: command has no Linux equivalent");
}

}  // namespace

Translation translate_tool_command(std::string_view tool, const std::vector<std::string>& args,
                                   const InterfaceNameOf& name_of) {
  if (tool == "netsh") return translate_netsh(args, name_of);
  if (tool == "route") {
    // translate_route reads args[0] without a size check, so an empty list is refused here first.
    return args.empty() ? refused("route: no command") : translate_route(args, name_of);
  }
  if (tool == "powershell") return translate_powershell(args);
  return refused(std::string(tool) + ": unknown tool");
}

std::optional<NextHop> parse_route_get(std::string_view output) {
  // The first line carrying "dev" decides; later lines such as ip's "cache" line are not read.
  for (std::string_view line : lines(output)) {
    const auto fields = split_words(line);
    const auto device = value_after(fields, "dev");
    if (!device) continue;
    const auto via = value_after(fields, "via");
    return NextHop{via ? std::string(*via) : "0.0.0.0", std::string(*device)};
  }
  return std::nullopt;
}

std::string parse_default_gateway(std::string_view output) {
  std::string best;
  std::optional<unsigned long> best_metric;
  for (std::string_view line : lines(output)) {
    const auto fields = split_words(line);
    if (fields.empty() || fields[0] != "default") continue;
    unsigned long metric = 0;
    if (const auto text = value_after(fields, "metric")) {
      std::from_chars(text->data(), text->data() + text->size(), metric);
    }
    // Only a strictly lower metric replaces the best, so among equal metrics the earlier line
    // wins; metrics 600 then 100 pick the second line. A missing or unparsable metric counts as 0.
    if (best_metric && metric >= *best_metric) continue;
    best_metric = metric;
    const auto via = value_after(fields, "via");
    best = via ? std::string(*via) : "0.0.0.0";
  }
  return best;
}

std::string interface_holding_address(std::string_view output, std::string_view ip) {
  for (std::string_view line : lines(output)) {
    const auto fields = split_words(line);
    if (fields.size() < 4 || fields[2] != "inet") continue;
    const std::string_view address = fields[3].substr(0, fields[3].find('/'));
    // The address must match exactly once "/prefix" is dropped; any "@" suffix on the name is cut
    // off.
    if (address == ip) return std::string(fields[1].substr(0, fields[1].find('@')));
  }
  return {};
}

void apply_dns_change(const Translation& change, std::vector<std::string>& servers) {
  if (change.kind == Kind::set_dns) {
    servers = {change.subject};
  } else if (change.kind == Kind::add_dns) {
    // Inserts at index 1, or at 0 when the list is empty; after set A, add B, add C the list is A,
    // C, B.
    servers.insert(servers.begin() + std::min<std::size_t>(1, servers.size()), change.subject);
  }
}

}  // namespace nuvra::platform::linux_tools
