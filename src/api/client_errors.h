// Reports to the portal that renewing the signed-in person's tokens failed. The report goes up as
// a task of its own that the caller does not wait for; it carries no authentication, but goes only
// where a secret may (https, or plain http to this machine).
#pragma once

#include "net/http.h"
#include "runtime/runtime.h"

#include <string>
#include <string_view>

namespace pelto::api::client_errors {

// The portal's base address for reports: PORTAL_URL, else VITE_PORTAL_URL, else the production
// portal (a value that is not valid UTF-8 counts as unset; nothing is trimmed).
std::string portal_url_from_env();

// The person named in front of the caller's text: "[e-mail | organisation] text", "[e-mail] text",
// or the text alone when the e-mail is unknown.
std::string error_message_with_person(std::string_view email, std::string_view organization_name,
                                      std::string_view error_message);

// Reads the signed-in person's e-mail and organisation name from the credentials file (each empty
// when it cannot be read), then posts the report to "{portal}/api/client-errors" on a task of
// `tasks` and returns at once. A report that cannot be sent prints one line on standard error; any
// answer is ignored. Throws when no thread can be made.
void report_token_refresh_failed(runtime::TaskSet& tasks, std::string portal_url, std::string user_id,
                                 std::string endpoint, std::string error_message, net::ClientOptions options = {});

}  // namespace pelto::api::client_errors
