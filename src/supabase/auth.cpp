#include "supabase/auth.h"

#include "core/json.h"

namespace pelto::supabase {

namespace {

Result<User> read_user(const json::RecordReader& reply) {
    const json::Json* value = PELTO_TRY(reply.value("user"));
    const auto reader = PELTO_TRY(json::RecordReader::open_secret(*value, "User"));
    User user;
    user.id = PELTO_TRY(reader.string("id"));
    user.email = PELTO_TRY(reader.string("email"));
    return user;
}

}  // namespace

std::string to_json_text(const LoginRequest& request) {
    json::OrderedJson body = json::OrderedJson::object();
    body["email"] = request.email;
    body["password"] = request.password;
    return json::to_text(body);
}

std::string to_json_text(const RefreshRequest& request) {
    json::OrderedJson body = json::OrderedJson::object();
    body["refresh_token"] = request.refresh_token;
    return json::to_text(body);
}

Result<LoginResponse> parse_login_response(std::string_view body) {
    const json::Json value = PELTO_TRY(json::parse_strict(body));
    const auto reader = PELTO_TRY(json::RecordReader::open_secret(value, "LoginResponse"));
    LoginResponse response;
    response.access_token = PELTO_TRY(reader.string("access_token"));
    response.refresh_token = PELTO_TRY(reader.string("refresh_token"));
    response.user = PELTO_TRY(read_user(reader));
    return response;
}

}  // namespace pelto::supabase
