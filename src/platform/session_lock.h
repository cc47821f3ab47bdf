// Whether the desktop session is locked. While it is, the front window the X server reports is the
// locker's (or whatever was in front before), so the tracker reports the lock screen instead.
// Asked of logind (the session's LockedHint on the system bus) and of the session's screensaver
// service where one runs (org.freedesktop.ScreenSaver on the session bus).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pelto::platform {

class SessionLock {
public:
    virtual ~SessionLock() = default;
    // True when the session is locked; false when it is not or when nobody can tell.
    virtual bool is_locked() = 0;
};

struct SessionLockOptions {
    // D-Bus addresses; absent means the system bus and the session bus of this login.
    std::optional<std::string> system_bus_address;
    std::optional<std::string> session_bus_address;
    // logind's session id; absent means XDG_SESSION_ID, else the session logind picks for us.
    std::optional<std::string> session_id;
};

std::unique_ptr<SessionLock> make_session_lock(SessionLockOptions options = {});

}  // namespace pelto::platform
