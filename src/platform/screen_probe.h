// One capture that tells whether the agent can read the screen at all: the check behind the
// screen-recording questions of the page and behind switching screenshots on. Nothing is written
// anywhere; the image is looked at and dropped.
#pragma once

#include "platform/screen_source.h"

#include <cstdint>
#include <string>

namespace pelto::platform {

struct ScreenProbe {
    enum class Outcome {
        not_available,  // no screen to read in this session (no X display, Wayland)
        failed,         // a screen is there, but reading it failed
        captured,       // an image of at least one pixel came back
    };
    Outcome outcome = Outcome::not_available;
    std::string message;  // why it is not available, or the error of the failed read
    uint32_t width = 0;
    uint32_t height = 0;

    bool granted() const { return outcome == Outcome::captured; }
    // The size of the captured pixels (3 bytes each).
    uint64_t pixel_bytes() const { return uint64_t{width} * height * 3; }
};

ScreenProbe probe_screen(ScreenSource& source);

}  // namespace pelto::platform
