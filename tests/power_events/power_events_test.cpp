// Sleep and wake notices on a private bus standing in for the system bus, from a fake logind that
// owns "org.freedesktop.login1" and from an impostor that does not.
#include "power_events/power_events.h"
#include "platform/dbus.h"
#include "support/test_support.h"
#include "support/x11/private_bus.h"

#include <gio/gio.h>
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

// A bare bus connection that may take logind's name and send PrepareForSleep with any arguments,
// which the fake logind never does.
class RawSender {
public:
    explicit RawSender(const std::string& address) {
        auto connected = platform::dbus::connect(address);
        if (!connected) {
            ADD_FAILURE() << connected.error().message;
            return;
        }
        connection_ = connected->release();
    }
    ~RawSender() {
        if (connection_ != nullptr) g_object_unref(connection_);
    }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    void own_logind_name() {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        ASSERT_NE(reply, nullptr) << error->message;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        ASSERT_EQ(result, 1u);  // primary owner
    }

    void emit(GVariant* parameters) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", parameters, nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    GDBusConnection* connection_ = nullptr;
};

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

TEST_F(PowerEvents, ANoticeWithOtherArgumentsIsIgnoredEvenFromTheOwner) {
    RawSender owner(bus_.address());
    owner.own_logind_name();
    testing::FakeLogind impostor(bus_.address(), false);
    auto monitor = start_monitor();
    owner.emit(g_variant_new("(b)", TRUE));
    ASSERT_TRUE(next_notice().accepted);
    ASSERT_TRUE(IS_ASLEEP.load());

    testing::LogCapture logs;
    for (GVariant* odd : {g_variant_new("(s)", "false"), g_variant_new("(bb)", FALSE, FALSE), g_variant_new("()")})
        owner.emit(odd);
    // The bus keeps the order, so once the impostor's notice is in, the odd ones were handled.
    impostor.emit_prepare_for_sleep(false);
    const Notice next = next_notice();
    EXPECT_EQ(next.sender, impostor.unique_name());
    EXPECT_FALSE(next.accepted);
    EXPECT_TRUE(IS_ASLEEP.load());  // none of them read as a wake notice
    EXPECT_TRUE(logs.out().empty());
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

TEST(PowerEventsBusLoss, ABusLostWhileAsleepClearsTheFlagAndANewBusIsFollowed) {
    IS_ASLEEP.store(false);
    testing::TempDir dir;
    const std::string address = "unix:path=" + (dir / "system_bus").string();
    auto bus = std::make_unique<testing::PrivateBus>(address);
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> events;  // "sleep", "wake", "lost", "connected"
    auto record = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        cv.notify_all();
    };
    auto next_event = [&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return !events.empty(); })) return std::string("none");
        std::string e = events.front();
        events.pop_front();
        return e;
    };
    auto monitor = PowerMonitor::start(
        {.bus_address = address,
         .observer = [&](const Notice& n) { record(n.accepted ? (n.sleeping ? "sleep" : "wake") : "ignored"); },
         .connection_observer = [&](bool connected) { record(connected ? "connected" : "lost"); },
         .first_retry = std::chrono::milliseconds(5),
         .longest_retry = std::chrono::milliseconds(50)});
    ASSERT_TRUE(monitor.has_value()) << monitor.error().message;

    auto logind = std::make_unique<testing::FakeLogind>(address, true);
    logind->emit_prepare_for_sleep(true);
    ASSERT_EQ(next_event(), "sleep");
    ASSERT_TRUE(IS_ASLEEP.load());

    {
        testing::LogCapture logs;
        logind.reset();
        bus->kill();
        ASSERT_EQ(next_event(), "lost");
        EXPECT_FALSE(IS_ASLEEP.load());
        EXPECT_THAT(logs.err(),
                    ElementsAre("⚠️  Lost the system bus while asleep: counting the computer as awake"));
        EXPECT_TRUE(logs.out().empty());
    }

    // A daemon at the same place again: the monitor connects (retrying until it is there) and the
    // next sleep notice counts.
    bus = std::make_unique<testing::PrivateBus>(address);
    ASSERT_EQ(next_event(), "connected");
    logind = std::make_unique<testing::FakeLogind>(address, true);
    logind->emit_prepare_for_sleep(true);
    EXPECT_EQ(next_event(), "sleep");
    EXPECT_TRUE(IS_ASLEEP.load());
    IS_ASLEEP.store(false);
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
