// The records of the Supabase auth exchanges: what the two token grants send and what they answer.
// Replies are read key by key; a reply that is not the expected record is described without its
// contents, since it may carry tokens.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace pelto::supabase {

struct LoginRequest {
    std::string email;
    std::string password;
};

struct RefreshRequest {
    std::string refresh_token;
};

struct User {
    std::string id;
    std::string email;

    bool operator==(const User&) const = default;
};

// The answer of both grants.
struct LoginResponse {
    std::string access_token;
    std::string refresh_token;
    User user;

    bool operator==(const LoginResponse&) const = default;
};

// Compact JSON with the keys in field order.
std::string to_json_text(const LoginRequest& request);
std::string to_json_text(const RefreshRequest& request);

// "missing field `x`", "duplicate field `x`", "invalid type: ..., expected struct LoginResponse".
Result<LoginResponse> parse_login_response(std::string_view body);

}  // namespace pelto::supabase
