#include "shell/assets.h"

#include "core/text.h"

#include <gio/gio.h>

#include <array>
#include <utility>

extern "C" GResource* pelto_ui_get_resource(void);

namespace pelto::shell {

namespace {

// Where the build puts the files inside the resource bundle.
constexpr std::string_view resource_prefix = "/com/pelto/desktop/ui";

}  // namespace

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string ext = text::to_lower(path.substr(dot));
        for (const auto& [known, type] : types)
            if (ext == known) return std::string(type);
    }
    return "application/octet-stream";
}

Result<Asset> resolve_asset(const AssetLookup& lookup, std::string_view path) {
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        if (auto bytes = lookup(candidate))
            return Asset{.path = candidate, .content_type = content_type_for(candidate), .bytes = std::move(*bytes)};
    }
    return fail("asset not found: " + key);
}

std::optional<std::string> embedded_asset(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    const std::string name = std::string(resource_prefix) + std::string(path);
    // Compressed entries are inflated here, on every request.
    GBytes* bytes =
        g_resource_lookup_data(pelto_ui_get_resource(), name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

bool embedded_assets_are_placeholder() {
    return embedded_asset("/.pelto-placeholder").has_value();
}

}  // namespace pelto::shell
