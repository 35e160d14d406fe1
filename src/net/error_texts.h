// Every failure of `http_fetch` is one text: a phase word ("pedido recusado", "bloqueado",
// "dns", "build", "send", "tls", "body"), ": " and a detail. The page's service client
// recognises some of them by their beginning, so they are fixed byte for byte here. The
// texts the guard shares with the pinned API transport are written once, in
// pin/error_texts.h, and used from there.
#pragma once

#include <string_view>

#include "pin/error_texts.h"

namespace nuvra::net {

using pin::BODY_TOO_LARGE;
using pin::PHASE_BODY;
using pin::PHASE_SEND;
using pin::REFUSED_NO_HOST;
using pin::REFUSED_URL_INVALID;
using pin::SEND_TIMEOUT;

// Request checks, before anything is sent.
inline constexpr std::string_view REFUSED_URL_TOO_LONG = "pedido recusado: URL longa demais";
inline constexpr std::string_view REFUSED_METHOD = "pedido recusado: método HTTP não permitido";
inline constexpr std::string_view REFUSED_TOO_MANY_HEADERS = "pedido recusado: cabeçalhos demais";
inline constexpr std::string_view REFUSED_HEADERS_TOO_LARGE =
    "pedido recusado: cabeçalhos grandes demais";
inline constexpr std::string_view REFUSED_HEADER_NAME =
    "pedido recusado: nome de cabeçalho inválido";
inline constexpr std::string_view REFUSED_HEADER_VALUE =
    "pedido recusado: valor de cabeçalho inválido";
inline constexpr std::string_view REFUSED_BODY_TOO_LARGE = "pedido recusado: corpo grande demais";

// Targets that are not allowed.
inline constexpr std::string_view BLOCKED_SCHEME = "bloqueado: só http e https";
inline constexpr std::string_view BLOCKED_API_OVER_HTTP = "bloqueado: a API só por https";
inline constexpr std::string_view BLOCKED_NOT_PUBLIC =
    "bloqueado: o endereço não é público (loopback, rede local ou reservado)";
inline constexpr std::string_view BLOCKED_IPV6_IN_TUNNEL =
    "bloqueado: só IPv6, que não passa pelo túnel da VPN";

// Name resolution.
inline constexpr std::string_view DNS_FAILED = "dns: não foi possível resolver o host";
inline constexpr std::string_view DNS_TIMEOUT = "dns: tempo esgotado (timeout)";
inline constexpr std::string_view DNS_NO_ADDRESS = "dns: o host não tem endereço";

// Sending and redirects.
inline constexpr std::string_view SEND_BAD_REDIRECT = "send: redirecionamento inválido";
inline constexpr std::string_view SEND_TOO_MANY_REDIRECTS = "send: redirecionamentos demais";

// Reading the body.
inline constexpr std::string_view BODY_TIMEOUT = "body: tempo esgotado (timeout)";

// Phase words put in front of a detail.
inline constexpr std::string_view PHASE_BUILD = "build: ";

}  // namespace nuvra::net
