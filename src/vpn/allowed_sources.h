// Cryptokey routing on the receiving side: the peer may hand us only packets whose inner
// source address lies in its allowed prefixes, as every WireGuard implementation checks.
// Without it a server could inject packets into this machine from any address.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/ipv4_cidr.h"

namespace nuvra::vpn {

class AllowedSources {
 public:
  // Host bits of an entry (10.9.0.5/24) do not narrow it: the whole prefix counts.
  explicit AllowedSources(const std::vector<Ipv4Cidr>& prefixes);

  // An IPv4 packet (a full header at least) whose source lies in one of the prefixes.
  // The tunnel keeps no IPv6 prefixes, so IPv6 packets are never admitted.
  bool admits(std::span<const std::uint8_t> packet) const;

 private:
  struct Range {
    std::uint32_t network;
    std::uint32_t mask;
  };
  std::vector<Range> ranges_;
};

}  // namespace nuvra::vpn
