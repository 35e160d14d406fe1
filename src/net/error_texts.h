// Every failure of `http_fetch` is one text: a phase word ("pedido recusado", "bloqueado",
// "dns", "build", "send", "tls", "body"), ": " and a detail. The page's service client
// recognises some of them by their beginning, so they are fixed byte for byte here. The
// texts the guard shares with the pinned API transport are written once, in
// pin/error_texts.h, and used from there.
#pragma once

#include <string_view>

#include "pin/error_texts.h"

namespace nuvra::net {

using pin::kBodyTooLarge;
using pin::kPhaseBody;
using pin::kPhaseSend;
using pin::kRefusedNoHost;
using pin::kRefusedUrlInvalid;
using pin::kSendTimeout;

// Request checks, before anything is sent.
inline constexpr std::string_view kRefusedUrlTooLong = "pedido recusado: URL longa demais";
inline constexpr std::string_view kRefusedMethod = "pedido recusado: método HTTP não permitido";
inline constexpr std::string_view kRefusedTooManyHeaders = "pedido recusado: cabeçalhos demais";
inline constexpr std::string_view kRefusedHeadersTooLarge =
    "pedido recusado: cabeçalhos grandes demais";
inline constexpr std::string_view kRefusedHeaderName =
    "pedido recusado: nome de cabeçalho inválido";
inline constexpr std::string_view kRefusedHeaderValue =
    "pedido recusado: valor de cabeçalho inválido";
inline constexpr std::string_view kRefusedBodyTooLarge = "pedido recusado: corpo grande demais";

// Targets that are not allowed.
inline constexpr std::string_view kBlockedScheme = "bloqueado: só http e https";
inline constexpr std::string_view kBlockedApiOverHttp = "bloqueado: a API só por https";
inline constexpr std::string_view kBlockedNotPublic =
    "bloqueado: o endereço não é público (loopback, rede local ou reservado)";
inline constexpr std::string_view kBlockedIpv6InTunnel =
    "bloqueado: só IPv6, que não passa pelo túnel da VPN";

// Name resolution.
inline constexpr std::string_view kDnsFailed = "dns: não foi possível resolver o host";
inline constexpr std::string_view kDnsTimeout = "dns: tempo esgotado (timeout)";
inline constexpr std::string_view kDnsNoAddress = "dns: o host não tem endereço";

// Sending and redirects.
inline constexpr std::string_view kSendBadRedirect = "send: redirecionamento inválido";
inline constexpr std::string_view kSendTooManyRedirects = "send: redirecionamentos demais";

// Reading the body.
inline constexpr std::string_view kBodyTimeout = "body: tempo esgotado (timeout)";

// Phase words put in front of a detail.
inline constexpr std::string_view kPhaseBuild = "build: ";

}  // namespace nuvra::net
