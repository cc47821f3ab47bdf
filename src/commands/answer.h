// What a command answers on success: one JSON value, encoded once here as compact JSON text and
// handed to the shell unchanged. Objects the commands assemble key by key carry sorted keys
// (json::Json); an `Activity` keeps its declared key order, so activity lists are written here
// directly instead of through a JSON tree (which would also cost more than the query itself).
// Text that is not valid UTF-8 is written with U+FFFD in place of each invalid sequence.
#pragma once

#include "core/json.h"
#include "db/activities.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelto::commands {

class Answer {
public:
    // A JSON string (also for "JSON text of a record": the record's compact JSON as a string).
    static Answer text(std::string_view value);
    static Answer boolean(bool value);
    static Answer number(int32_t value) { return number(int64_t{value}); }
    static Answer number(int64_t value);
    static Answer number(uint64_t value);
    static Answer null();
    // A JSON array of activity objects, the sixteen keys in declared order.
    static Answer activities(std::span<const db::Activity> rows);

    // The answer's compact JSON text.
    const std::string& json() const& { return json_; }
    std::string json() && { return std::move(json_); }

private:
    explicit Answer(std::string json) : json_(std::move(json)) {}
    std::string json_;
};

// Compact JSON text of an object assembled key by key (sorted keys, no spaces).
std::string compact(const json::Json& value);

}  // namespace pelto::commands
