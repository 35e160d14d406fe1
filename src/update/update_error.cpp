/*
 * Maps each update failure to the code word the page receives; the five setup and parsing failures
 * share the fallback "falha".
 */
#include "update/update_error.h"

namespace nuvra::update {

std::string_view update_error_code(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::installer_io:
      return "instalador";
    case UpdateFailure::http_client:
    case UpdateFailure::manifest_unreadable:
    case UpdateFailure::release_not_found:
    case UpdateFailure::download_status:
      return "rede";
    case UpdateFailure::not_an_installer:
      return "formato";
    case UpdateFailure::signature_encoding:
    case UpdateFailure::signature_invalid:
    case UpdateFailure::signature_without_version:
    case UpdateFailure::signature_other_version:
      return "assinatura";
    case UpdateFailure::no_platform_entry:
    case UpdateFailure::unparsable_url:
    case UpdateFailure::unparsable_version:
    case UpdateFailure::temp_folder:
    case UpdateFailure::client_setup:
      // These fall through to "falha" after the switch, as would any value outside the
      // enumerators.
      break;
  }
  return "falha";
}

}  // namespace nuvra::update
