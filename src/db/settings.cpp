#include "db/settings.h"

#include "core/number.h"

namespace pelto::db {

uint64_t idle_threshold_seconds(const Database& db) {
    const auto stored = db.get_setting("idle_threshold_seconds");
    if (!stored || !*stored) return default_idle_threshold_seconds;
    return number::parse_unsigned(**stored).value_or(default_idle_threshold_seconds);
}

}  // namespace pelto::db
