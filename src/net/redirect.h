// Redirects, followed by the fetch guard itself so that every target passes the same
// per-hop checks as the first URL before anything is sent to it.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "net/records.h"
#include "net/request_state.h"
#include "url/url.h"

namespace nuvra::net {

// Nothing when the response is final (a status other than 301, 302, 303, 307, 308, or no
// Location); the resolved target of the first Location otherwise; "send: redirecionamento
// inválido" for a Location that is not visible ASCII or does not resolve.
Result<std::optional<url::Url>> redirect_target(const url::Url& current, std::uint16_t status,
                                                const HeaderList& response_headers);

// Moves the request state to `target`: refuses a sixth redirect, turns POST after 301/302
// and anything but GET/HEAD after 303 into a body-less GET without the body's headers, and
// drops credentials (authorization, cookie) when the origin changes.
Status follow_redirect(RequestState& state, std::uint16_t status, url::Url target);

// Same scheme, same host text, same port (the scheme's default when none is written).
bool same_origin(const url::Url& a, const url::Url& b);

}  // namespace nuvra::net
