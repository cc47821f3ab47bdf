// The one-capture screen probe; see screen_probe.h.
#include "platform/screen_probe.h"

namespace pelto::platform {

ScreenProbe probe_screen(ScreenSource& source) {
    if (auto why = source.not_available()) return ScreenProbe{ScreenProbe::Outcome::not_available, std::move(*why)};
    auto image = source.capture();
    if (!image) return ScreenProbe{ScreenProbe::Outcome::failed, std::move(image.error().message)};
    if (image->width == 0 || image->height == 0)
        return ScreenProbe{ScreenProbe::Outcome::failed, "The screen image is empty"};
    return ScreenProbe{ScreenProbe::Outcome::captured, {}, image->width, image->height};
}

}  // namespace pelto::platform
