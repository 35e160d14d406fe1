// The failure texts of the pinned API transport, each written here once. The fetch guard
// (net/error_texts.h) passes them on to the page unchanged and uses the ones it shares
// with this transport from here, so a text the page's service client recognises by its
// beginning cannot drift between the two paths.
#pragma once

#include <string>
#include <string_view>

namespace nuvra::pin {

// Phase words put in front of a detail.
inline constexpr std::string_view kPhaseSend = "send: ";
inline constexpr std::string_view kPhaseTls = "tls: ";
inline constexpr std::string_view kPhaseBody = "body: ";

// The request could not be made.
inline constexpr std::string_view kRefusedNoHost = "pedido recusado: URL sem host";
inline constexpr std::string_view kRefusedUrlInvalid = "pedido recusado: URL inválida";
inline constexpr std::string_view kRefusedRequestInvalid = "pedido recusado: pedido inválido";

// Connecting and sending.
inline constexpr std::string_view kSendTimeout = "send: tempo esgotado (timeout)";
inline constexpr std::string_view kSendNoApiAddress = "send: sem endereço para a API";

// "send: falha de conexão (<words>)", the words naming the kind of failure.
inline std::string connection_failure_text(std::string_view words) {
  return "send: falha de conexão (" + std::string(words) + ")";
}

// TLS with the service API host.
inline constexpr std::string_view kTlsPinRefused =
    "tls: o certificado da API não é o do NUVRA (pinning)";

// "tls: handshake com a API falhou (<message>)", the message the TLS layer's own.
inline std::string handshake_failure_text(std::string_view message) {
  return "tls: handshake com a API falhou (" + std::string(message) + ")";
}

// Reading the body.
inline constexpr std::string_view kBodyTooLarge = "body: resposta grande demais";

}  // namespace nuvra::pin
