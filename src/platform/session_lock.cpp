// Session lock state from logind and the screensaver service; see session_lock.h.
#include "platform/session_lock.h"

#include "core/env.h"
#include "core/log.h"
#include "platform/dbus.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace pelto::platform {
namespace {

struct GVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Short: the tracker asks on every sample and must not hang on a stuck service.
constexpr int call_timeout_ms = 500;
// A bus or service that is not there is asked again only after this long.
constexpr auto retry_after = std::chrono::seconds(60);

constexpr const char* logind_name = "org.freedesktop.login1";

// One bus connection, opened on first use and again after it closed, with a pause after a
// failed attempt. A login without a session bus has none; nothing is started in its place.
class LazyBus {
public:
    LazyBus(dbus::Bus bus, std::optional<std::string> address) : bus_(bus), address_(std::move(address)) {}

    GDBusConnection* get() {
        if (conn_ && !g_dbus_connection_is_closed(conn_.get())) return conn_.get();
        conn_.reset();
        const auto now = std::chrono::steady_clock::now();
        if (last_failure_ && now - *last_failure_ < retry_after) return nullptr;
        auto connected = dbus::connect(bus_, address_);
        if (!connected) {
            last_failure_ = now;
            return nullptr;
        }
        conn_ = std::move(*connected);
        return conn_.get();
    }

private:
    dbus::Bus bus_;
    std::optional<std::string> address_;
    dbus::ConnectionPtr conn_;
    std::optional<std::chrono::steady_clock::time_point> last_failure_;
};

// A service that is simply not running is the normal case on many desktops, not a failure.
bool is_missing_service(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The reply, or none after a failure; a failure other than a missing service is reported once
// per check object (the tracker asks on every sample, and a bus that refuses once refuses always).
VariantPtr call(GDBusConnection* conn, const char* name, const char* path, const char* interface, const char* method,
                GVariant* args, const char* reply_type, bool& reported) {
    GError* raw_error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(conn, name, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &raw_error);
    if (raw_error != nullptr) {
        if (!reported && !is_missing_service(raw_error)) {
            reported = true;
            log::err("⚠️  Cannot tell whether the session is locked (taken as not locked): {}", raw_error->message);
        }
        g_error_free(raw_error);
    }
    return VariantPtr(reply);
}

class DbusSessionLock : public SessionLock {
public:
    explicit DbusSessionLock(SessionLockOptions options)
        : system_(dbus::Bus::system, std::move(options.system_bus_address)),
          session_(dbus::Bus::session, std::move(options.session_bus_address)),
          session_id_(std::move(options.session_id)) {
        if (!session_id_) session_id_ = env::read("XDG_SESSION_ID", env::Absent::unset_or_empty);
    }

    bool is_locked() override {
        std::lock_guard lock(mutex_);
        return logind_locked() || screensaver_active();
    }

private:
    bool logind_locked() {
        GDBusConnection* conn = system_.get();
        if (conn == nullptr) return false;
        if (session_path_.empty()) {
            if (!session_id_) {
                session_path_ = "/org/freedesktop/login1/session/auto";
            } else {
                VariantPtr reply = call(conn, logind_name, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        "GetSession", g_variant_new("(s)", session_id_->c_str()), "(o)", reported_);
                if (!reply) return false;
                const gchar* path = nullptr;
                g_variant_get(reply.get(), "(&o)", &path);
                session_path_ = path;
            }
        }
        VariantPtr reply =
            call(conn, logind_name, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)", reported_);
        if (!reply) return false;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        VariantPtr value_owner(value);
        return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value) != FALSE;
    }

    bool screensaver_active() {
        const auto now = std::chrono::steady_clock::now();
        if (screensaver_missing_since_ && now - *screensaver_missing_since_ < retry_after) {
            return false;
        }
        GDBusConnection* conn = session_.get();
        if (conn == nullptr) return false;
        VariantPtr reply = call(conn, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver", "GetActive", nullptr, "(b)", reported_);
        if (!reply) {
            screensaver_missing_since_ = now;
            return false;
        }
        screensaver_missing_since_.reset();
        gboolean active = FALSE;
        g_variant_get(reply.get(), "(b)", &active);
        return active != FALSE;
    }

    std::mutex mutex_;
    LazyBus system_;
    LazyBus session_;
    std::optional<std::string> session_id_;
    std::string session_path_;
    std::optional<std::chrono::steady_clock::time_point> screensaver_missing_since_;
    bool reported_ = false;
};

}  // namespace

std::unique_ptr<SessionLock> make_session_lock(SessionLockOptions options) {
    return std::make_unique<DbusSessionLock>(std::move(options));
}

}  // namespace pelto::platform
