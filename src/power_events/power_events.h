// Sleep and wake notices. While the machine sleeps the tracking loop must neither sample nor count
// time; it reads IS_ASLEEP at the top of every cycle. On Linux the notices are logind's
// PrepareForSleep signal (true before sleep, false after wake) on the system bus, accepted only
// from the connection that owns "org.freedesktop.login1": anyone on the bus can emit a signal
// with that name, and a forged one must not stop the tracking.
#pragma once

#include "core/result.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelto::power_events {

// True between a sleep notice and the next wake notice; false at start.
extern std::atomic<bool> IS_ASLEEP;

// Prints "💤 Computer going to sleep" and sets IS_ASLEEP.
void on_sleep();
// Prints "⏰ Computer woke up" and clears IS_ASLEEP.
void on_wake();

// Starts listening on the system bus for the life of the process and prints
// "✅ Linux power event monitoring enabled". Without a system bus it prints one warning line and
// the program carries on without sleep notices. Later calls do nothing.
void setup_power_notifications();

// One PrepareForSleep signal as the monitor judged it.
struct Notice {
    bool accepted = false;  // from the owner of "org.freedesktop.login1"
    bool sleeping = false;  // the signal's argument
    std::string sender;     // the sender's unique bus name
};

struct MonitorOptions {
    // The bus to listen on; absent means the system bus.
    std::optional<std::string> bus_address;
    // Called on the monitor's thread after each PrepareForSleep signal was handled or ignored.
    std::function<void(const Notice&)> observer;
    // Called on the monitor's thread when the bus connection closed (false) and when a new one
    // was made (true).
    std::function<void(bool connected)> connection_observer;
    // Waits between attempts to reach the bus again after it went away: the first, doubled after
    // every failed attempt up to the last.
    std::chrono::milliseconds first_retry{std::chrono::seconds(1)};
    std::chrono::milliseconds longest_retry{std::chrono::minutes(1)};
};

// Listens for PrepareForSleep on its own thread with its own GLib main context, so it needs no
// main loop from the rest of the program. Stops when destroyed.
// When the bus goes away (the daemon restarted), a wake notice may never come: a set IS_ASLEEP is
// cleared with one line, so tracking does not stay paused for good, and the monitor connects
// again with a bounded back-off.
class PowerMonitor {
public:
    static Result<std::unique_ptr<PowerMonitor>> start(MonitorOptions options);
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    struct Impl;

private:
    explicit PowerMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelto::power_events
