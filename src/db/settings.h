// Typed readers of the settings that more than one part of the agent reads, so each is parsed
// by one rule in one place.
#pragma once

#include "db/database.h"

#include <cstdint>

namespace pelto::db {

inline constexpr uint64_t default_idle_threshold_seconds = 300;

// The `idle_threshold_seconds` setting: seconds without input after which the person counts as
// idle. Stored as an unsigned decimal number with an optional "+"; anything else, a read that
// fails, or no setting at all gives 300.
uint64_t idle_threshold_seconds(const Database& db);

}  // namespace pelto::db
