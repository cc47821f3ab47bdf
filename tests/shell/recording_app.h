// An application handle for tests without a display: every window, tray and event operation is
// recorded, in order, in one list; failures can be switched on.
#pragma once

#include "shell/shell.h"

#include <optional>
#include <string>
#include <vector>

namespace pelto::shell {

using Calls = std::vector<std::string>;

// Records every operation in one list, windows' included.
class RecordingApp final : public Application {
public:
    class RecordingWindow final : public Window {
    public:
        RecordingWindow(RecordingApp& app, std::string label) : app_(app), label_(std::move(label)) {}
        const std::string& label() const override { return label_; }
        Status show() override { return record("show", app_.show_fails); }
        Status set_focus() override { return record("focus", app_.focus_fails); }
        Status hide() override { return record("hide", app_.hide_fails); }
        void on_window_event(EventHandler handler) override {
            app_.calls.push_back("on_window_event " + label_);
            handler_ = std::move(handler);
        }
        EventHandler handler_;

    private:
        Status record(const std::string& what, bool fails) {
            app_.calls.push_back(what + " " + label_);
            return fails ? Status(fail(what + " failed")) : ok();
        }
        RecordingApp& app_;
        std::string label_;
    };

    void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
    const AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_window(std::string_view label) override {
        calls.push_back("get_window " + std::string(label));
        return label == "main" && has_main ? main : nullptr;
    }
    Status emit(std::string_view event, std::string_view payload) override {
        calls.push_back("emit " + std::string(event) + " " + std::string(payload));
        if (emit_error) return fail(*emit_error);
        return ok();
    }
    Status build_tray(TrayIcon t) override {
        calls.push_back("build_tray");
        if (tray_error) return fail(*tray_error);
        tray = std::move(t);
        return ok();
    }

    bool has_main = true;
    bool show_fails = false, focus_fails = false, hide_fails = false;
    std::optional<std::string> emit_error, tray_error;
    std::optional<TrayIcon> tray;
    Calls calls;
    std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>(*this, "main");

private:
    AppContext context_ = generate_context();
};

}  // namespace pelto::shell
