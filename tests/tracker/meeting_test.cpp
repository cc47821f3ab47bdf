#include "tracker/meeting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelto::tracker {
namespace {

struct MeetingCase {
    std::string app;
    std::string title;
    std::optional<Meeting> expected;
};

void PrintTo(const MeetingCase& c, std::ostream* os) {
    *os << c.app << " / " << c.title;
}

Meeting m(std::string platform, std::string title) {
    return Meeting{std::move(platform), std::move(title)};
}

class DetectMeeting : public ::testing::TestWithParam<MeetingCase> {};

TEST_P(DetectMeeting, DecidesPlatformAndTitle) {
    const MeetingCase& c = GetParam();
    const auto got = detect_meeting(c.app, c.title);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->platform + " / " + got->title : "none");
    if (got) {
        EXPECT_EQ(got->platform, c.expected->platform);
        EXPECT_EQ(got->title, c.expected->title);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DetectMeeting,
    ::testing::Values(
        // Slack huddles, and a Slack window that is no huddle.
        MeetingCase{"Slack", "Huddle with the design team 🎧 | Slack", m("Slack", "Huddle with the design team")},
        MeetingCase{"Slack", "Standup - Huddle", m("Slack", "Standup")},
        MeetingCase{"Slack", "🎧", m("Slack", "Slack Huddle")},
        MeetingCase{"Slack", "general (Channel) - Workspace - Slack", std::nullopt},
        // Discord voice.
        MeetingCase{"Discord", "🔊 Voice Connected - General", m("Discord", "General")},
        MeetingCase{"Discord", "Voice Connected", m("Discord", "Discord Call")},
        MeetingCase{"Discord", "#general - Server", std::nullopt},
        // Browsers: Meet, Teams on the web, Zoom on the web.
        MeetingCase{"Google Chrome", "Meet - abc-defg-hij - Google Chrome", m("Google Meet", "abc-defg-hij")},
        MeetingCase{"Safari", "Weekly sync - Google Meet", m("Google Meet", "Weekly sync -")},
        MeetingCase{"Google Chrome", "How to use Google Meet", std::nullopt},
        MeetingCase{"Google Chrome", "How to use Google Meet - Google Chrome", m("Google Meet", "How to use")},
        MeetingCase{"Firefox", "meet.google.com/xyz", m("Google Meet", "meet.google.com/xyz")},
        MeetingCase{"Firefox", "Planning | Microsoft Teams", m("Microsoft Teams", "Planning")},
        MeetingCase{"Firefox", "teams.microsoft.com - Chat - Firefox",
                    m("Microsoft Teams", "teams.microsoft.com - Chat")},
        MeetingCase{"Safari", "Zoom Meeting - Team Retro - Safari", m("Zoom", "Team Retro")},
        MeetingCase{"Safari", "Roadmap Zoom Meeting", m("Zoom", "Roadmap")},
        MeetingCase{"Safari", "Zoom Meeting", m("Zoom", "Meeting")},
        MeetingCase{"Microsoft Edge", "Quarterly webinar on Zoom", m("Zoom", "Quarterly webinar on")},
        MeetingCase{"Knowledge Base", "Meet - team-call - Notes", m("Google Meet", "team-call")},
        MeetingCase{"Safari", "Zoom in on the map", std::nullopt},
        MeetingCase{"Terminal", "Meet - abc - xyz", std::nullopt},
        // Native clients, decided by the application alone.
        MeetingCase{"FaceTime", "FaceTime", m("FaceTime", "")},
        MeetingCase{"zoom.us", "Zoom Meeting", m("Zoom", "Meeting")},
        MeetingCase{"Microsoft Teams", "Chat | Microsoft Teams", m("Microsoft Teams", "Chat")},
        MeetingCase{"Microsoft Teams", "Meet - abc - Google Chrome", m("Microsoft Teams", "Meet - abc")},
        MeetingCase{"Cisco Webex Meetings", "Webex Personal Room (Meeting)", m("Webex", "Personal Room")},
        MeetingCase{"Skype", "Call with Anna - Skype", m("Skype", "Call with Anna -")},
        // Case-insensitive on the application and title keywords, case-sensitive when cleaning.
        MeetingCase{"SLACK", "Design HUDDLE", m("Slack", "Design HUDDLE")},
        MeetingCase{"FACETIME", "facetime with Bo", m("FaceTime", "facetime with Bo")},
        // Unicode lower-casing: the Kelvin sign lower-cases to "k".
        MeetingCase{"S\u212AYPE", "x", m("Skype", "x")},
        // Unicode white space is trimmed.
        MeetingCase{"FaceTime", "\u00A0Anna\u3000", m("FaceTime", "Anna")}));

TEST(CleanMeetingTitle, RemovesSuffixesInOrderThenPlatform) {
    struct Case {
        std::string title, platform, expected;
    };
    const std::vector<Case> cases = {
        {"Sync - Zoom", "Zoom", "Sync"},
        // " - Zoom" goes first, so the dash it leaves behind keeps "Zoom Meeting -" from matching.
        {"Zoom Meeting - Zoom", "Zoom", "Meeting"},
        {"Daily (Meeting) - Google Chrome", "Webex", "Daily"},
        {"Retro - Slack Call", "Slack", "Retro"},
        {"  ", "Zoom", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_meeting_title(c.title, c.platform), c.expected) << c.title;
}

TEST(ExtractZoomTitle, FallsBackToCleaning) {
    EXPECT_EQ(extract_zoom_title("Zoom Meeting - "), "");
    EXPECT_EQ(extract_zoom_title("  Zoom Meeting"), "Meeting");
    EXPECT_EQ(extract_zoom_title("zoom.us webinar - Zoom"), "zoom.us webinar");
}

}  // namespace
}  // namespace pelto::tracker
