// The system's IANA time-zone name ("Europe/Helsinki"), which uploads carry so the cloud can show
// local times. Linux has no single call for it, so it is read from the places that define it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelto::net {

// Where the name is looked for, in this order; tests point them at their own files.
struct TimeZoneSources {
    // The TZ variable: a zone name, ":" and a zone name, or a path into the zone database.
    std::optional<std::string> tz;
    std::filesystem::path etc_timezone = "/etc/timezone";
    std::filesystem::path localtime = "/etc/localtime";  // usually a link into the zone database
    std::filesystem::path zoneinfo = "/usr/share/zoneinfo";
};

// None when no source names a zone.
std::optional<std::string> time_zone_name(const TimeZoneSources& sources);
// The same, from the running system and its TZ variable.
std::optional<std::string> time_zone_name();

}  // namespace pelto::net
