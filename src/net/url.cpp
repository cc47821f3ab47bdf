#include "net/url.h"

#include "build_settings.h"

#include <cstdlib>
#include <optional>

namespace pelto::net {

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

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
    if (auto portal = env("PORTAL_URL")) return *portal;
    if (call == PortalCall::KeyFetchOrErrorReport) {
        if (auto vite = env("VITE_PORTAL_URL")) return *vite;
        return build::prod_portal_url;
    }
    return build::dev_portal_url;
}

}  // namespace pelto::net
