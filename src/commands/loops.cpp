// The loop switches; see loops.h.
#include "commands/loops.h"

#include "screenshot/loop.h"
#include "tracker/tracking.h"

namespace pelto::commands {

std::string stop_tracking(app::AppState& state) {
    return tracker::stop_tracking(state.tracking);
}

void stop_screenshot_loop(app::AppState& state, CaptureSwitch capture) {
    state.screenshot_loop_running->with([&](bool& running) {
        running = false;
        state.loops->end(runtime::LoopKind::screenshot, runtime::LoopRegistry::Wake::no);
        if (capture == CaptureSwitch::off)
            state.screenshot_capture->with([](screenshot::ScreenshotCapture& cap) { cap.enabled = false; });
    });
}

Result<LoopStart> start_screenshot_loop(app::AppState& state, const CapturePreparation& prepare) {
    return state.screenshot_loop_running->with([&](bool& running) -> Result<LoopStart> {
        if (running) return LoopStart::already_running;
        running = true;
        const Status prepared = state.screenshot_capture->try_with(prepare);
        if (!prepared) {
            running = false;
            return std::unexpected(prepared.error());
        }
        try {
            // A new run: a loop of an earlier run that has not seen its stop yet ends at its next
            // pass. The registry owns the thread; the run generation and the flag end the loop.
            screenshot::start_screenshot_loop(state.screenshot_loop_handles());
        } catch (const std::exception& e) {
            running = false;
            return fail(e.what());
        }
        return LoopStart::started;
    });
}

}  // namespace pelto::commands
