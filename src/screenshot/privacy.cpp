#include "screenshot/privacy.h"

#include "core/text.h"

#include <unistd.h>

#include <initializer_list>
#include <string>

namespace pelto::screenshot {
namespace {

using text::contains;

bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    for (const auto needle : needles)
        if (contains(haystack, needle)) return true;
    return false;
}

}  // namespace

std::optional<std::string_view> sensitive_content_line(std::string_view window_title, std::string_view app_name) {
    const std::string t = text::to_lower(window_title);
    const std::string a = text::to_lower(app_name);
    if (contains(t, ".env")) return "⚠️ Skipping screenshot: .env file detected";
    if (contains_any(t, {"api_key", "api key"})) return "⚠️ Skipping screenshot: API key detected";
    if (contains_any(a, {"1password", "lastpass", "bitwarden", "keychain"}))
        return "⚠️ Skipping screenshot: Password manager";
    return std::nullopt;
}

std::optional<std::string_view> private_content_reason(std::string_view app_name, std::string_view window_title) {
    const std::string a = text::to_lower(app_name);
    const std::string t = text::to_lower(window_title);

    if (contains_any(a, {"1password", "lastpass", "bitwarden", "keepass"})) return "password manager";

    if (contains_any(
            t, {"bank", "banking", "account balance", "transfer funds", "routing number", "account number", "paypal",
                "venmo", "zelle", "stripe", "credit card", "debit card", "card number", "cvv", "brokerage"}) ||
        (contains(t, "trading") && contains(t, "account")) ||
        contains_any(t, {"available balance", "transaction history"}) || contains(a, "wallet"))
        return "banking/financial";

    if (contains_any(a, {"health", "medical"}) || contains_any(t, {"patient", "medical record", "hipaa"}) ||
        (contains(t, "epic") && contains(t, "mychart")))
        return "medical/health";

    if (a == "signal" || a == "telegram" || a == "whatsapp") return "private messaging";

    if (contains_any(t, {"enter password", "create password", "change password", "reset password"}) ||
        (contains_any(t, {"sign in", "log in"}) && contains_any(t, {"password", "authenticat"})))
        return "authentication screen";

    return std::nullopt;
}

GateDecision check_front_window(const platform::WindowInfo& window, int32_t own_pid) {
    const std::string a = text::to_lower(window.app_name);
    const std::string t = text::to_lower(window.title);
    if ((window.process_id && *window.process_id == own_pid) || contains(a, "pelto") || contains(t, "pelto"))
        return {GateVerdict::OwnWindow, {}};
    if (window.app_name == "loginwindow" || window.app_name == "ScreenSaverEngine" || contains(t, "lock screen"))
        return {GateVerdict::LockScreen, {}};
    if (const auto reason = private_content_reason(window.app_name, window.title))
        return {GateVerdict::PrivateContent, *reason};
    return {};
}

int32_t own_process_id() {
    return static_cast<int32_t>(::getpid());
}

}  // namespace pelto::screenshot
