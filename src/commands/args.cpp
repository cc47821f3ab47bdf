#include "commands/args.h"

#include <fmt/format.h>

#include <stdexcept>

namespace pelto::commands {

namespace {

std::unexpected<Error> refused(const CommandRow& row, const ArgKey& key, std::string_view reason) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key.name, row.name, reason));
}

}  // namespace

template <class T>
const T& Args::get(std::string_view key) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].name != key) continue;
        if (const T* value = std::get_if<T>(&values_[i])) return *value;
        break;
    }
    throw std::logic_error(fmt::format("the command reads an undeclared argument `{}`", key));
}

const std::string& Args::text(std::string_view key) const {
    return get<std::string>(key);
}
uint64_t Args::u64(std::string_view key) const {
    return get<uint64_t>(key);
}
int64_t Args::i64(std::string_view key) const {
    return get<int64_t>(key);
}
int32_t Args::i32(std::string_view key) const {
    return get<int32_t>(key);
}

Result<Args> decode_args(const CommandRow& row, const json::Json* body, bool bytes_body) {
    Args args;
    args.keys_ = row.keys;
    args.values_.reserve(row.keys.size());
    for (const ArgKey& key : row.keys) {
        if (bytes_body)
            return refused(row, key,
                           fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       row.name, key.name));
        const json::Json* value = nullptr;
        if (body && body->is_object()) {
            auto it = body->find(key.name);
            if (it != body->end()) value = &*it;
        }
        if (!value) return refused(row, key, fmt::format("command {} missing required key {}", row.name, key.name));

        Result<Args::Value> decoded = [&]() -> Result<Args::Value> {
            switch (key.type) {
                case ArgType::text:
                    return PELTO_TRY(json::as_string(*value));
                case ArgType::uint64:
                    return PELTO_TRY(json::as_u64(*value));
                case ArgType::int64:
                    return PELTO_TRY(json::as_i64(*value));
                case ArgType::int32:
                    return PELTO_TRY(json::as_i32(*value));
            }
            return fail("unknown argument type");
        }();
        if (!decoded) return refused(row, key, decoded.error().message);
        args.values_.push_back(std::move(*decoded));
    }
    return args;
}

}  // namespace pelto::commands
