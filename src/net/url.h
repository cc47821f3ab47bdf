// Building request addresses: percent-encoding of values placed in a URL, and the portal's base
// address, which depends on the environment and on the kind of call.
#pragma once

#include <string>
#include <string_view>

namespace pelto::net {

// Every byte outside RFC 3986's unreserved set (A-Z a-z 0-9 - . _ ~) becomes %XX, so an id, a
// pattern or a host name can never add a path segment, a query key or a fragment.
std::string percent_encode(std::string_view value);

enum class PortalCall {
    // The encryption-key fetch and the error reports, which must reach the real portal when the
    // environment names none: `PORTAL_URL`, else `VITE_PORTAL_URL`, else the production origin.
    KeyFetchOrErrorReport,
    // Every other portal call: `PORTAL_URL`, else the local development origin.
    Other,
};

// The portal's base address for a call, as given (a trailing "/" is kept). A variable whose value
// is not valid UTF-8 counts as unset.
std::string portal_base_url(PortalCall call);

// The address without any trailing "/" ("http://h///" -> "http://h"), ready for a path.
std::string trim_trailing_slashes(std::string_view url);

}  // namespace pelto::net
