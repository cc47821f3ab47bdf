// Which front windows may be photographed. Two layers: the capture itself refuses titles and
// applications that show secrets (.env files, API keys, password managers), and the screenshot
// loop's gate skips the agent's own window, the lock screen and applications or titles that
// suggest private content. The lists are fixed; configuration does not change them.
#pragma once

#include "platform/activity_tracker.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelto::screenshot {

// The capture's refusal: the line to print ("⚠️ Skipping screenshot: ...") when the title or the
// application suggests secrets, or nullopt when the capture may go ahead.
std::optional<std::string_view> sensitive_content_line(std::string_view window_title, std::string_view app_name);

// The reason the privacy gate gives ("password manager", "banking/financial", "medical/health",
// "private messaging", "authentication screen") for the first rule that matches, or nullopt.
std::optional<std::string_view> private_content_reason(std::string_view app_name, std::string_view window_title);

enum class GateVerdict { Capture, OwnWindow, LockScreen, PrivateContent };

struct GateDecision {
    GateVerdict verdict = GateVerdict::Capture;
    std::string_view reason;  // for PrivateContent
    bool operator==(const GateDecision&) const = default;
};

// The gate in its order: own window, lock screen, private content. A window is the agent's own
// when it belongs to process `own_pid`, or when its application name or title names the agent.
GateDecision check_front_window(const platform::WindowInfo& window, int32_t own_pid);

// This process's id, as the window manager reports it for our own windows.
int32_t own_process_id();

}  // namespace pelto::screenshot
