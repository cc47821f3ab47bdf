// Sleep and wake notices on a private bus standing in for the system bus, from a fake logind that
// owns "org.freedesktop.login1" and from an impostor that does not.
#include "power_events/power_events.h"
#include "support/test_support.h"
#include "support/x11/private_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace pelto::power_events {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PowerEvents : public ::testing::Test {
protected:
    void SetUp() override { IS_ASLEEP.store(false); }

    std::unique_ptr<PowerMonitor> start_monitor() {
        auto monitor = PowerMonitor::start({.bus_address = bus_.address(), .observer = [this](const Notice& n) {
                                                std::lock_guard lock(mutex_);
                                                notices_.push_back(n);
                                                cv_.notify_all();
                                            }});
        EXPECT_TRUE(monitor.has_value()) << monitor.error().message;
        return monitor ? std::move(*monitor) : nullptr;
    }

    // The next notice the monitor handled; delivery crosses threads and processes, so this
    // waits on the monitor's report (bounded), not on time.
    Notice next_notice() {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !notices_.empty(); })) {
            ADD_FAILURE() << "no notice arrived";
            return {};
        }
        Notice n = notices_.front();
        notices_.pop_front();
        return n;
    }

    testing::PrivateBus bus_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Notice> notices_;
};

TEST_F(PowerEvents, TheFlagFollowsLogindsNotices) {
    struct Case {
        const char* what;
        std::vector<bool> signals;  // PrepareForSleep arguments, in order
        bool asleep_after;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"sleep then wake", {true, false}, false, {"💤 Computer going to sleep", "⏰ Computer woke up"}},
        {"wake without sleep", {false}, false, {"⏰ Computer woke up"}},
        {"sleep twice", {true, true}, true, {"💤 Computer going to sleep", "💤 Computer going to sleep"}},
    };
    testing::FakeLogind logind(bus_.address(), true);
    auto monitor = start_monitor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IS_ASLEEP.store(false);
        testing::LogCapture logs;
        for (const bool sleeping : c.signals) {
            logind.emit_prepare_for_sleep(sleeping);
            const Notice n = next_notice();
            EXPECT_TRUE(n.accepted);
            EXPECT_EQ(n.sleeping, sleeping);
            EXPECT_EQ(IS_ASLEEP.load(), sleeping);
        }
        EXPECT_EQ(IS_ASLEEP.load(), c.asleep_after);
        EXPECT_EQ(logs.out(), c.lines);
        EXPECT_TRUE(logs.err().empty());
    }
}

TEST_F(PowerEvents, ANoticeFromANonOwnerIsIgnored) {
    testing::FakeLogind logind(bus_.address(), true);
    testing::FakeLogind impostor(bus_.address(), false);
    auto monitor = start_monitor();
    testing::LogCapture logs;
    impostor.emit_prepare_for_sleep(true);
    const Notice forged = next_notice();
    EXPECT_FALSE(forged.accepted);
    EXPECT_EQ(forged.sender, impostor.unique_name());
    EXPECT_FALSE(IS_ASLEEP.load());
    EXPECT_TRUE(logs.out().empty());
    EXPECT_THAT(logs.err(), ElementsAre(HasSubstr(impostor.unique_name())));

    logind.emit_prepare_for_sleep(true);  // the real one still counts
    EXPECT_TRUE(next_notice().accepted);
    EXPECT_TRUE(IS_ASLEEP.load());
}

TEST_F(PowerEvents, FollowsAnOwnerThatAppearsAfterStart) {
    testing::FakeLogind early(bus_.address(), false);
    auto monitor = start_monitor();
    early.emit_prepare_for_sleep(true);  // nobody owns the name yet
    EXPECT_FALSE(next_notice().accepted);

    testing::FakeLogind logind(bus_.address(), true);
    logind.emit_prepare_for_sleep(true);
    EXPECT_TRUE(next_notice().accepted);
    EXPECT_TRUE(IS_ASLEEP.load());
}

TEST(PowerEventsSetup, WithoutASystemBusWarnsOnceAndCarriesOn) {
    testing::EnvGuard env(
        {{"DBUS_SYSTEM_BUS_ADDRESS", std::optional<std::string>("unix:path=/nonexistent/pelto-bus")}});
    testing::LogCapture logs;
    setup_power_notifications();
    setup_power_notifications();  // later calls do nothing
    EXPECT_TRUE(logs.out().empty());
    EXPECT_THAT(logs.err(), ElementsAre(HasSubstr("⚠️  Power event monitoring unavailable (no system bus): ")));
}

TEST(PowerEventsStart, AnUnreachableBusIsAnError) {
    const auto monitor = PowerMonitor::start({.bus_address = "unix:path=/nonexistent/pelto-bus"});
    EXPECT_FALSE(monitor.has_value());
}

}  // namespace
}  // namespace pelto::power_events
