// The contract of the scriptable tracker and screen source that the loop tests use.
#include "support/platform/fake_screen_source.h"
#include "support/platform/fake_tracker.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelto::platform {
namespace {

TEST(FakeTracker, SharedCopiesAnswerFromOneScriptAndCountCalls) {
    FakeTracker fake;
    std::unique_ptr<ActivityTracker> loop_tracker = fake.share();
    fake.set_window({.app_name = "Editor", .title = "notes.txt", .process_id = 7});
    fake.set_idle_seconds(30);

    EXPECT_EQ(loop_tracker->get_active_window()->title, "notes.txt");
    const auto app = loop_tracker->get_active_app();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->name, "Editor");
    EXPECT_EQ(app->process_id, 7);
    EXPECT_EQ(loop_tracker->is_user_active(), false);  // 30 s is idle
    EXPECT_EQ(loop_tracker->is_user_active_with_threshold(31), true);

    fake.set_window_error("No frontmost application");
    fake.set_idle_error("idle broke");
    EXPECT_EQ(loop_tracker->get_active_window().error().message, "No frontmost application");
    EXPECT_EQ(loop_tracker->get_active_app().error().message, "No frontmost application");
    EXPECT_EQ(loop_tracker->is_user_active().error().message, "idle broke");

    EXPECT_EQ(fake.window_calls(), 2u);
    EXPECT_EQ(fake.app_calls(), 2u);
    EXPECT_EQ(fake.idle_calls(), 3u);
    EXPECT_EQ(loop_tracker->platform_name(), "Linux");
}

TEST(FakeTracker, HandlerMayCallBackIntoTheFake) {
    FakeTracker fake;
    int n = 0;
    fake.set_window_handler([&]() -> Result<WindowInfo> {
        fake.set_idle_seconds(99);  // would deadlock if the handler ran under the fake's lock
        return WindowInfo{.app_name = "App", .title = std::to_string(++n)};
    });
    EXPECT_EQ(fake.get_active_window()->title, "1");
    EXPECT_EQ(fake.get_active_window()->title, "2");
    EXPECT_EQ(fake.get_idle_time_seconds(), 99u);
}

TEST(FakeScreenSource, ReturnsTheScriptedImageOrError) {
    FakeScreenSource fake;
    auto shared = fake.share();
    fake.set_solid_image(2, 1, 1, 2, 3);
    EXPECT_EQ(shared->capture()->rgb, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(shared->not_available(), std::nullopt);
    fake.set_error("no screen");
    EXPECT_EQ(shared->capture().error().message, "no screen");
    EXPECT_EQ(shared->not_available(), std::nullopt);
    fake.set_not_available("Not available: scripted");
    EXPECT_EQ(shared->not_available(), "Not available: scripted");
    EXPECT_EQ(shared->capture().error().message, "Not available: scripted");
    EXPECT_EQ(fake.capture_calls(), 3u);
}

}  // namespace
}  // namespace pelto::platform
