// The screenshot pass against a real X server (a private Xvfb) and a real store.
#include "screenshot/loop.h"

#include "support/manual_clock.h"
#include "support/platform/fake_tracker.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <xcb/xcb.h>

#include <string>

namespace pelto::screenshot {
namespace {

using namespace std::chrono_literals;

// Paints the root window with stripes, so the picture is more than one flat colour.
void paint_screen() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    for (uint16_t i = 0; i < 8; ++i) {
        const uint32_t colour = 0x203040u + i * 0x1a1010u;
        xcb_create_gc(conn, gc, screen->root, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t stripe{int16_t(i * screen->width_in_pixels / 8), 0,
                                     uint16_t(screen->width_in_pixels / 16), screen->height_in_pixels};
        xcb_poly_fill_rectangle(conn, screen->root, gc, 1, &stripe);
        xcb_free_gc(conn, gc);
    }
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // round trip
    xcb_disconnect(conn);
}

TEST(ScreenshotX11, CapturesTheScreenIntoTheStoreAndMarksTheRepeat) {
    paint_screen();
    testing::TempDir dir;
    auto opened = db::Database::open((dir / "pelto.db").string());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;

    ScreenshotLoopHandles h;
    h.db = runtime::make_shared_guarded<db::Database>(std::move(*opened));
    h.capture = runtime::make_shared_guarded<ScreenshotCapture>();
    h.capture->with([](ScreenshotCapture& c) { c.enabled = true; });
    h.running = runtime::make_shared_guarded<bool>(true);
    auto clock = std::make_shared<testing::ManualClock>();
    h.clock = clock;
    platform::FakeTracker tracker;
    tracker.set_window(platform::WindowInfo{.app_name = "Code", .title = "main.cpp", .process_id = 4242});
    auto source = platform::make_screen_source();

    testing::LogCapture logs;
    screenshot_pass(h, 0, tracker, *source);
    clock->advance(60s);
    screenshot_pass(h, 0, tracker, *source);
    EXPECT_THAT(logs.err(), ::testing::IsEmpty());

    const auto rows = *h.db->with([](db::Database& db) { return db.get_recent_screenshots(10); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].is_duplicate);
    EXPECT_FALSE(rows[1].is_duplicate);

    const auto image = h.db->with([&](db::Database& db) { return db.get_screenshot_image(rows[1].id); });
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(rows[1].file_size_bytes, image->size());
    int width = 0, height = 0;
    ASSERT_TRUE(WebPGetInfo(image->data(), image->size(), &width, &height));
    EXPECT_EQ(width, 1280);  // the screen with-xvfb sets up
    EXPECT_EQ(height, 800);
    EXPECT_EQ(std::string(image->begin() + 8, image->begin() + 12), "WEBP");
}

}  // namespace
}  // namespace pelto::screenshot
