#include "db/settings.h"

#include "core/number.h"
#include "db/database.h"

#include <fmt/format.h>

#include <type_traits>

namespace pelto::db {

Result<bool> parse_switch(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return fail("expected \"true\" or \"false\"");
}

template <typename T>
Result<T> Setting<T>::parse(std::string_view text) const {
    if constexpr (std::is_same_v<T, bool>)
        return parse_switch(text);
    else if constexpr (std::is_unsigned_v<T>)
        return number::parse_unsigned<T>(text);
    else
        return number::parse_signed<T>(text);
}

template <typename T>
std::string Setting<T>::text(T value) const {
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else
        return fmt::format("{}", value);
}

template <typename T>
std::optional<T> Setting<T>::stored(const Database& db) const {
    const auto read = db.get_setting(key);
    if (!read || !*read) return std::nullopt;
    auto value = parse(**read);
    if (!value) return std::nullopt;
    return *value;
}

template <typename T>
Status Setting<T>::store(const Database& db, T value) const {
    return db.set_setting(key, text(value));
}

template struct Setting<uint64_t>;
template struct Setting<int32_t>;
template struct Setting<bool>;

}  // namespace pelto::db
