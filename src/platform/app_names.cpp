// Window-class to application-name table; see app_names.h.
#include "platform/app_names.h"

#include "core/text.h"

#include <array>
#include <utility>

namespace pelto::platform {
namespace {

// Keep short: only classes whose application is known to the rules under another name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> class_names = {{
    {"TelegramDesktop", "Telegram"},
    {"zoom", "zoom.us"},
    {"Google-chrome", "Google Chrome"},
    {"firefox", "Firefox"},
    {"teams-for-linux", "Microsoft Teams"},
}};

}  // namespace

std::string app_name_for_class(std::string_view window_class) {
    for (const auto& [cls, name] : class_names) {
        if (text::to_lower(cls) == text::to_lower(window_class)) return std::string(name);
    }
    return std::string(window_class);
}

}  // namespace pelto::platform
