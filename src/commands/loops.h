// Switching the tracking and screenshot loops on and off. The commands that start and stop them
// go through here, and so do sign-out and the cloud settings, which stop (or start) them too: one
// place keeps the lock order and the run generations, so a stop followed at once by a start never
// leaves two loops of a kind running.
#pragma once

#include "app/app_state.h"
#include "core/result.h"
#include "screenshot/capture.h"

#include <functional>
#include <string>

namespace pelto::commands {

// Clears the tracking flag and ends the current loop and watchdog. Answers "Tracking stopped".
std::string stop_tracking(app::AppState& state);

enum class CaptureSwitch { keep, off };

// Clears the screenshot loop's run flag and ends its run: the loop prints its stop line and ends
// at its next pass. With CaptureSwitch::off the capture switch is cleared too, while the flag is
// still held; sign-out keeps it as it is.
void stop_screenshot_loop(app::AppState& state, CaptureSwitch capture);

enum class LoopStart { started, already_running };

// Under one hold of the loop flag: when it is set, answers already_running and changes nothing.
// Otherwise sets it, runs `prepare` on the capture object (held, and the database may be taken
// inside: the order of app_state.h) and starts a new loop run. When `prepare` fails the flag is
// cleared again, no loop starts and its error is the answer, so a retry can start the loop.
using CapturePreparation = std::function<Status(screenshot::ScreenshotCapture&)>;
Result<LoopStart> start_screenshot_loop(app::AppState& state, const CapturePreparation& prepare);

}  // namespace pelto::commands
