// The fixture every command test builds on: the shared state over a real SQLite file in a
// temporary folder, a scriptable tracker, a configuration made in memory, HOME inside the
// temporary folder, captured log lines, a recording application handle with an optional window
// "main", and call(), which sends one command through the dispatcher and answers what came back,
// failing the test unless exactly one answer came.
#pragma once

#include "app/app_state.h"
#include "commands/bindings.h"
#include "config/config.h"
#include "platform/permissions.h"
#include "shell/shell.h"
#include "support/manual_clock.h"
#include "support/platform/fake_screen_source.h"
#include "support/platform/fake_tracker.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelto::commands::testing {

// What one call answered: the answer's JSON text, or the error text.
struct Outcome {
    bool ok = false;
    std::string text;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o);

// A success whose JSON text is `json`, e.g. answer("null") or answer(R"("logged")").
inline Outcome answer(std::string json) {
    return {true, std::move(json)};
}
// A success that is the JSON string of `text`.
Outcome text_answer(std::string_view text);
inline Outcome error(std::string text) {
    return {false, std::move(text)};
}

// A window that records what was done to it.
class FakeWindow final : public shell::Window {
public:
    const std::string& label() const override { return label_; }
    void on_window_event(EventHandler) override {}
    Status show() override;
    Status set_focus() override;
    Status hide() override;

    bool visible() const;
    bool focused() const;
    // When set, show() and set_focus() fail with this text (and change nothing).
    void fail_with(std::optional<std::string> text);

private:
    const std::string label_ = "main";
    mutable std::mutex mutex_;
    bool visible_ = false;
    bool focused_ = false;
    std::optional<std::string> failure_;
};

// The application handle a running shell would pass: a window "main" when the test gives one,
// and a record of every event emitted.
class FakeApplication final : public shell::Application {
public:
    struct Event {
        std::string name;
        std::string payload;
        bool operator==(const Event&) const = default;
    };

    void exit(int code) override;
    const shell::AppContext& context() const override { return context_; }
    std::shared_ptr<shell::Window> get_window(std::string_view label) override;
    Status emit(std::string_view event, std::string_view payload_json) override;
    Status build_tray(shell::TrayIcon) override { return ok(); }

    // Gives the application its window "main" (hidden at first) and answers it.
    std::shared_ptr<FakeWindow> add_main_window();
    std::vector<Event> events() const;
    std::optional<int> exit_code() const;

private:
    mutable std::mutex mutex_;
    shell::AppContext context_ = shell::generate_context();
    std::shared_ptr<FakeWindow> main_;
    std::vector<Event> events_;
    std::optional<int> exit_code_;
};

// Every answer a call got, and where.
struct Delivery {
    bool handled = false;  // what the dispatcher returned
    bool answered_before_return = false;
    std::thread::id caller;  // the delivering thread
    std::vector<std::thread::id> repliers;
    std::vector<Outcome> answers;
};

class CommandTest : public ::testing::Test {
protected:
    CommandTest();
    ~CommandTest() override;
    void TearDown() override;

    // Rebuilds the state over the same store file with another configuration (the old state is
    // dropped; the file and its rows stay).
    void use_config(config::Config config);
    // Rebuilds the state likewise with a Supabase client at `supabase_url` (and its geolocation
    // service) and HTTP time-outs of 2 s to connect and `total` in all.
    void use_supabase(const std::string& supabase_url, const std::string& geolocation_url,
                      std::chrono::milliseconds total);

    // Sends one call through the state's dispatcher (over `bindings` when given) with `args_json` as the
    // body, waits for its answer and answers it. Fails the test (and answers an error Outcome with
    // the text "<no answer>") unless the call was taken and answered exactly once.
    Outcome call(std::string_view name, std::string_view args_json = "{}");
    Outcome call_json(std::string_view name, const json::Json& args);
    Outcome call_bytes(std::string_view name, std::vector<uint8_t> bytes);

    // The lower level: delivers one call and waits (up to a generous limit) for its first answer.
    Delivery deliver(std::string_view name, const json::Json& args, std::optional<std::vector<uint8_t>> bytes = {},
                     const Bindings* bindings = nullptr);

    app::AppState& state() { return *state_; }
    db::Database& store() { return state_->db->unsafe_value(); }
    // Runs a statement on the store's connection; fails the test on error.
    int64_t exec(std::string_view sql, std::initializer_list<db::sql::Value> params = {});
    int64_t count(std::string_view sql);
    std::optional<std::string> setting(std::string_view key);

    pelto::testing::TempDir dir_;
    pelto::testing::EnvGuard env_;
    pelto::testing::LogCapture log_;
    std::shared_ptr<pelto::testing::ManualClock> clock_ = std::make_shared<pelto::testing::ManualClock>();
    // The state's tracker and every loop's tracker and screen source answer from these scripts.
    platform::FakeTracker tracker_;
    platform::FakeScreenSource screen_;
    // What the two access checks answer; read at each check.
    platform::AccessCheck window_access_{platform::Access::granted, ""};
    platform::AccessCheck screen_access_{platform::Access::granted, ""};
    // Called on the parts before each state is built, for fixtures that replace more of them.
    std::function<void(app::AppParts&)> adjust_parts_;
    config::Config config_ = config::Config::defaults();
    std::shared_ptr<app::AppState> state_;
    FakeApplication app_;
    bool with_app_ = true;  // whether calls carry the application handle

private:
    struct Record;
    std::mutex records_mutex_;  // calls may overlap: one held by the portal while the test makes others
    std::vector<std::shared_ptr<Record>> records_;
};

}  // namespace pelto::commands::testing
