#include "net/time_zone.h"

#include "core/env.h"
#include "core/files.h"
#include "core/text.h"

#include <string_view>

namespace pelto::net {

namespace fs = std::filesystem;

namespace {

// A name as the zone database spells it: letters, digits and "_+-", in "/"-separated parts,
// none of them "." or "..".
bool is_zone_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t part_start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            const std::string_view part = name.substr(part_start, i - part_start);
            if (part.empty() || part == "." || part == "..") return false;
            part_start = i + 1;
            continue;
        }
        const char c = name[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '+' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// The zone name inside a path into the zone database, without the "posix/" or "right/" variants.
std::optional<std::string> name_from_zoneinfo_path(const std::string& path) {
    static constexpr std::string_view kMarker = "/zoneinfo/";
    const size_t at = path.rfind(kMarker);
    if (at == std::string::npos) return std::nullopt;
    std::string name = path.substr(at + kMarker.size());
    for (std::string_view variant : {"posix/", "right/"})
        if (name.starts_with(variant)) name.erase(0, variant.size());
    if (!is_zone_name(name)) return std::nullopt;
    return name;
}

std::optional<std::string> from_localtime_link(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) target = path.parent_path() / target;
    return name_from_zoneinfo_path(target.lexically_normal().string());
}

std::optional<std::string> from_tz(const TimeZoneSources& sources) {
    if (!sources.tz || sources.tz->empty()) return std::nullopt;
    std::string value = *sources.tz;
    if (value.front() == ':') value.erase(0, 1);
    if (value.starts_with("/")) {
        if (auto name = name_from_zoneinfo_path(value)) return name;
        return from_localtime_link(value);  // TZ=:/etc/localtime and the like
    }
    // Plain TZ values may also be POSIX rules ("<+03>-3"); only a zone the database holds counts.
    std::error_code ec;
    if (is_zone_name(value) && fs::is_regular_file(sources.zoneinfo / value, ec)) return value;
    return std::nullopt;
}

std::optional<std::string> from_etc_timezone(const fs::path& path) {
    auto contents = files::read_text(path);
    if (!contents) return std::nullopt;
    std::string_view first = *contents;
    first = first.substr(0, first.find('\n'));
    const std::string name(text::trim(first));
    if (!is_zone_name(name)) return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> time_zone_name(const TimeZoneSources& sources) {
    if (auto name = from_tz(sources)) return name;
    if (auto name = from_etc_timezone(sources.etc_timezone)) return name;
    return from_localtime_link(sources.localtime);
}

std::optional<std::string> time_zone_name() {
    TimeZoneSources sources;
    sources.tz = env::read("TZ", env::Absent::unset);
    return time_zone_name(sources);
}

}  // namespace pelto::net
