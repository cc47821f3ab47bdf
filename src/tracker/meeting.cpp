#include "tracker/meeting.h"

#include "core/text.h"

#include <array>

namespace pelto::tracker {

namespace {

using text::contains;

// Keywords that are domain names: the Zoom client's application name, and the web addresses of
// the Meet and Teams web clients.
constexpr std::string_view zoom_app_domain = "zoom.us";
constexpr std::string_view meet_web_address = "meet.google.com";
constexpr std::string_view teams_web_address = "teams.microsoft.com";

constexpr std::string_view headphones = "🎧";
constexpr std::string_view speaker = "🔊";

// Removes every non-overlapping occurrence, scanning left to right once.
std::string remove_all(std::string_view s, std::string_view needle) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (size_t hit; (hit = s.find(needle, pos)) != std::string_view::npos; pos = hit + needle.size()) {
        out.append(s.substr(pos, hit - pos));
    }
    out.append(s.substr(pos));
    return out;
}

std::string trimmed(std::string_view s) {
    return std::string(text::trim_unicode(s));
}

std::string slack_title(std::string_view title) {
    std::string result = trimmed(remove_all(title, headphones));
    if (const size_t bar = result.find(" | "); bar != std::string::npos) result = trimmed(result.substr(0, bar));
    if (result.ends_with("- Huddle")) result = trimmed(remove_all(result, "- Huddle"));
    return result.empty() ? "Slack Huddle" : result;
}

std::string discord_title(std::string_view title) {
    std::string result = remove_all(title, speaker);
    result = remove_all(result, "Voice Connected - ");
    result = trimmed(remove_all(result, "Voice Connected"));
    return result.empty() ? "Discord Call" : result;
}

std::string meet_title(std::string_view title) {
    constexpr std::string_view marker = "Meet - ";
    if (const size_t at = title.find(marker); at != std::string_view::npos) {
        const std::string_view rest = title.substr(at + marker.size());
        if (const size_t dash = rest.find(" - "); dash != std::string_view::npos) return trimmed(rest.substr(0, dash));
    }
    return clean_meeting_title(title, "Google Meet");
}

std::string teams_web_title(std::string_view title) {
    if (const size_t at = title.find(" | Microsoft Teams"); at != std::string_view::npos) {
        return trimmed(title.substr(0, at));
    }
    return clean_meeting_title(title, "Microsoft Teams");
}

Meeting cleaned(std::string_view platform, std::string_view title) {
    return Meeting{std::string(platform), clean_meeting_title(title, platform)};
}

}  // namespace

std::string extract_zoom_title(std::string_view title) {
    constexpr std::string_view with_dash = "Zoom Meeting - ";
    constexpr std::string_view bare = "Zoom Meeting";
    if (const size_t at = title.find(with_dash); at != std::string_view::npos) {
        std::string_view rest = title.substr(at + with_dash.size());
        if (const size_t dash = rest.find(" - "); dash != std::string_view::npos) rest = rest.substr(0, dash);
        return trimmed(rest);
    }
    if (const size_t at = title.find(bare); at != std::string_view::npos) {
        std::string before = trimmed(title.substr(0, at));
        if (!before.empty()) return before;
    }
    return clean_meeting_title(title, "Zoom");
}

std::string clean_meeting_title(std::string_view title, std::string_view platform) {
    // Removed one after the other in this order, so "Zoom Meeting -" is looked for only after
    // every " - Zoom" is gone.
    static constexpr std::array<std::string_view, 8> order = {
        " - Zoom",          "Zoom Meeting -", " | Microsoft Teams", " - Slack Call",
        " - Google Chrome", " - Safari",      " - Firefox",         " (Meeting)",
    };
    std::string result(title);
    for (const std::string_view suffix : order) result = remove_all(result, suffix);
    if (!platform.empty()) result = remove_all(result, platform);
    return trimmed(result);
}

std::optional<Meeting> detect_meeting(std::string_view app_name, std::string_view window_title) {
    const std::string a = text::to_lower_unicode(app_name);
    const std::string t = text::to_lower_unicode(window_title);
    const std::string_view T = window_title;

    if (contains(a, zoom_app_domain) || contains(a, "us.zoom.xos")) return cleaned("Zoom", T);
    if (contains(a, "microsoft teams")) return cleaned("Microsoft Teams", T);
    if (contains(a, "webex")) return cleaned("Webex", T);
    if (contains(a, "facetime")) return cleaned("FaceTime", T);
    if (contains(a, "skype")) return cleaned("Skype", T);
    if (contains(a, "slack") && (contains(t, "huddle") || contains(t, headphones) || contains(T, headphones))) {
        return Meeting{"Slack", slack_title(T)};
    }
    if (contains(a, "discord") && (contains(t, "voice") || contains(t, speaker) || contains(T, speaker))) {
        return Meeting{"Discord", discord_title(T)};
    }
    const bool browser =
        contains(a, "chrome") || contains(a, "firefox") || contains(a, "safari") || contains(a, "edge");
    if (!browser) return std::nullopt;
    if (contains(t, meet_web_address) || contains(t, "meet -") ||
        (contains(t, "google meet") && !contains(t, "how to"))) {
        return Meeting{"Google Meet", meet_title(T)};
    }
    if (contains(t, teams_web_address) || contains(t, "microsoft teams")) {
        return Meeting{"Microsoft Teams", teams_web_title(T)};
    }
    if (contains(t, zoom_app_domain) || contains(t, "zoom meeting") || contains(t, "zoom webinar") ||
        (contains(t, "zoom") && (contains(t, "meeting") || contains(t, "webinar")))) {
        return Meeting{"Zoom", extract_zoom_title(T)};
    }
    return std::nullopt;
}

}  // namespace pelto::tracker
