// The page and its files, served to the window from a table built into the executable: the web
// UI's build output when it was there at build time, a placeholder page otherwise.
#pragma once

#include "core/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::shell {

// Finds the bytes stored under an exact path (always beginning with "/").
using AssetLookup = std::function<std::optional<std::string>(std::string_view path)>;

struct Asset {
    std::string path;  // the table path that answered
    std::string content_type;
    std::string bytes;
};

// The content type that a path's extension names (case-insensitive); application/octet-stream
// for any other.
std::string content_type_for(std::string_view path);

// The asset for a request path: the path itself, then the path with ".html" added, then the path
// followed by "/index.html", then "/index.html". Fails only when not even the page is there.
Result<Asset> resolve_asset(const AssetLookup& lookup, std::string_view path);

// The table built into this executable.
std::optional<std::string> embedded_asset(std::string_view path);

// True when the table holds the web UI's build output, false when it holds the placeholder page.
bool embedded_assets_are_placeholder();

}  // namespace pelto::shell
