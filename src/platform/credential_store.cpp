/*
 * Builds the two store failure texts, each a fixed prefix for its failure class followed by the
 * system's detail.
 */
#include "platform/credential_store.h"

#include <string>

namespace nuvra::platform {

Error credential_unreachable(std::string_view detail) {
  return Error{"armazenamento seguro inacessível: " + std::string(detail)};
}

Error credential_failure(std::string_view detail) {
  return Error{"falha no armazenamento seguro: " + std::string(detail)};
}

}  // namespace nuvra::platform
