// A private D-Bus daemon for one test (standing in for the system or session bus), and a fake
// logind on it: it owns "org.freedesktop.login1" (or deliberately not, to play an impostor), emits
// PrepareForSleep, and answers the session's LockedHint.
#pragma once

#include "support/x11/child_process.h"

#include <memory>
#include <string>

namespace pelto::testing {

class PrivateBus {
public:
    // Starts `dbus-daemon --session` on a fresh socket, or on `address` (a "unix:path=" address,
    // so that a daemon can be replaced by a new one at the same place); throws when it cannot
    // start.
    PrivateBus();
    explicit PrivateBus(const std::string& address);
    const std::string& address() const { return address_; }
    // Kills the daemon (SIGKILL): every connection to it closes.
    void kill();

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

class FakeLogind {
public:
    // The session id this fake knows (its object path is /org/freedesktop/login1/session/_31; it is
    // also the caller's own session, /org/freedesktop/login1/session/auto).
    static constexpr const char* session_id = "1";

    // Connects to the bus at `address`; with `own_name`, takes "org.freedesktop.login1" and serves
    // the manager's GetSession and the session's LockedHint. Throws on failure.
    FakeLogind(const std::string& address, bool own_name);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // This connection's unique bus name.
    std::string unique_name() const;
    void emit_prepare_for_sleep(bool sleeping);
    void set_locked(bool locked);
    // While refusing, every call and property read is answered with an access-denied error.
    void set_refusing(bool refusing);

    struct Impl;

private:
    void set_up(const std::string& address, bool own_name);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelto::testing
