/*
 * Builds the conflict text shown to the user, quoting the owning interface alias and the address
 * in text form.
 */
#include "platform/tunnel_network.h"

namespace nuvra::platform {

std::string address_conflict_text(std::string_view owner, const IpAddress& ip) {
  return "Outra VPN deste computador (\"" + std::string(owner) + "\") já usa o endereço " +
         ip_text(ip) + ". Desligue-a para conectar a VPN do servidor.";
}

}  // namespace nuvra::platform
