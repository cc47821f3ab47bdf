// Meeting detection: from an application name and a window title alone, decides whether the front
// window is an online meeting or call, on which platform, and what the meeting is called. Pure
// functions; the tracking loop stores the platform on the activity it closes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelto::tracker {

struct Meeting {
    std::string platform;  // "Zoom", "Microsoft Teams", "Webex", "FaceTime", "Skype", "Slack", "Discord", "Google Meet"
    std::string title;
    bool operator==(const Meeting&) const = default;
};

// The first matching rule decides; nothing matches for an ordinary window.
std::optional<Meeting> detect_meeting(std::string_view app_name, std::string_view window_title);

// The meeting name out of a Zoom window title shown in a browser.
std::string extract_zoom_title(std::string_view window_title);

// The title without the usual application and browser suffixes and without the platform name.
std::string clean_meeting_title(std::string_view window_title, std::string_view platform);

}  // namespace pelto::tracker
