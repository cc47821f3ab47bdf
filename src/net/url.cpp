#include "net/url.h"

#include "build_settings.h"
#include "core/env.h"

namespace pelto::net {

std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string portal_base_url(PortalCall call) {
    // A value that is not valid UTF-8 counts as unset.
    if (auto portal = env::read("PORTAL_URL", env::Absent::unset_or_not_utf8)) return *portal;
    if (call == PortalCall::KeyFetchOrErrorReport) {
        if (auto vite = env::read("VITE_PORTAL_URL", env::Absent::unset_or_not_utf8)) return *vite;
        return build::prod_portal_url;
    }
    return build::dev_portal_url;
}

std::string trim_trailing_slashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

}  // namespace pelto::net
