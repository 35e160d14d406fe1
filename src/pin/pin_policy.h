// What the pinned API transport trusts: the certificate pins, their end date and the
// roots that anchor the chain. Production always uses `from_build()`; tests build their
// own policy with the pins of a key they generated and the CA they made.
#pragma once

#include <string>

#include "build_settings.h"

namespace nuvra::pin {

struct PinPolicy {
  // Base64 SHA-256 digests of SubjectPublicKeyInfo elements, separated by single commas.
  std::string pinned_spki_hashes{settings::PINNED_SPKI_HASHES};
  // Ten decimal digits of Unix time; past it the pins are no longer checked. Any
  // non-digit makes the pins apply for ever.
  std::string pin_expiry{settings::PIN_EXPIRY};
  // Empty: the system's trusted roots. Only code sets this (tests with their own CA);
  // nothing in the environment can.
  std::string ca_file;

  static PinPolicy from_build() { return PinPolicy{}; }
};

}  // namespace nuvra::pin
