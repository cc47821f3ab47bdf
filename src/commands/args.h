// Argument decoding: the declared keys of one command row read out of the call's body, each by
// the rule of its type, with the texts the web UI sees when a call is refused.
#pragma once

#include "commands/table.h"
#include "core/json.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelto::commands {

// The decoded values of one call, read by key name.
class Args {
public:
    Args() = default;

    // Each throws std::logic_error when the row declares no such key of that type: a command
    // asking for a key its row does not have is a programming fault, not a caller's error.
    const std::string& text(std::string_view key) const;
    uint64_t u64(std::string_view key) const;
    int64_t i64(std::string_view key) const;
    int32_t i32(std::string_view key) const;

private:
    friend Result<Args> decode_args(const CommandRow&, const json::Json*, bool);
    using Value = std::variant<std::string, uint64_t, int64_t, int32_t>;
    template <class T>
    const T& get(std::string_view key) const;

    std::span<const ArgKey> keys_;
    std::vector<Value> values_;  // one per key, in the row's order
};

// Decodes the row's keys in order from `body` (a JSON value, or null when the call carried raw
// bytes, which `bytes_body` then says). The first key that fails ends decoding with
// "invalid args `<key>` for command `<name>`: <reason>". Members the row does not declare are
// ignored; a row without keys accepts any body.
Result<Args> decode_args(const CommandRow& row, const json::Json* body, bool bytes_body);

}  // namespace pelto::commands
