// The failure texts of the pinned API transport, each written here once. The fetch guard
// (net/error_texts.h) passes them on to the page unchanged and uses the ones it shares
// with this transport from here, so a text the page's service client recognises by its
// beginning cannot drift between the two paths.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::pin {

// Phase words put in front of a detail.
inline constexpr std::string_view PHASE_SEND = "send: ";
inline constexpr std::string_view PHASE_TLS = "tls: ";
inline constexpr std::string_view PHASE_BODY = "body: ";

// The request could not be made.
inline constexpr std::string_view REFUSED_NO_HOST = "pedido recusado: URL sem host";
inline constexpr std::string_view REFUSED_URL_INVALID = "pedido recusado: URL inválida";
inline constexpr std::string_view REFUSED_REQUEST_INVALID = "pedido recusado: pedido inválido";

// Connecting and sending.
inline constexpr std::string_view SEND_TIMEOUT = "send: tempo esgotado (timeout)";
inline constexpr std::string_view SEND_NO_API_ADDRESS = "send: sem endereço para a API";

// "send: falha de conexão (<words>)", the words naming the kind of failure.
inline std::string connection_failure_text(std::string_view words) {
  return "send: falha de conexão (" + std::string(words) + ")";
}

// TLS with the service API host.
inline constexpr std::string_view TLS_PIN_REFUSED =
    "tls: o certificado da API não é o do NUVRA (pinning)";

// "tls: handshake com a API falhou (<message>)", the message the TLS layer's own.
inline std::string handshake_failure_text(std::string_view message) {
  return "tls: handshake com a API falhou (" + std::string(message) + ")";
}

// Reading the body.
inline constexpr std::string_view BODY_TOO_LARGE = "body: resposta grande demais";

}  // namespace nuvra::pin
