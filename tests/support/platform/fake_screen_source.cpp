// Scriptable screen source for tests; see fake_screen_source.h.
#include "support/platform/fake_screen_source.h"

#include <mutex>

namespace pelto::platform {

struct FakeScreenSource::State {
    mutable std::mutex mutex;
    Image image = FakeScreenSource::solid(64, 48, 32, 64, 96);
    std::optional<std::string> error;
    std::optional<std::string> not_available;
    std::size_t capture_calls = 0;
};

FakeScreenSource::FakeScreenSource() : state_(std::make_shared<State>()) {}
FakeScreenSource::FakeScreenSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FakeScreenSource> FakeScreenSource::share() const {
    return std::unique_ptr<FakeScreenSource>(new FakeScreenSource(state_));
}

Image FakeScreenSource::solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    Image image{.width = width, .height = height};
    image.rgb.resize(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] = r;
        image.rgb[i + 1] = g;
        image.rgb[i + 2] = b;
    }
    return image;
}

void FakeScreenSource::set_image(Image image) {
    std::lock_guard lock(state_->mutex);
    state_->image = std::move(image);
}

void FakeScreenSource::set_solid_image(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    set_image(solid(width, height, r, g, b));
}

void FakeScreenSource::set_error(std::optional<std::string> message) {
    std::lock_guard lock(state_->mutex);
    state_->error = std::move(message);
}

void FakeScreenSource::set_not_available(std::optional<std::string> reason) {
    std::lock_guard lock(state_->mutex);
    state_->not_available = std::move(reason);
}

std::optional<std::string> FakeScreenSource::not_available() {
    std::lock_guard lock(state_->mutex);
    return state_->not_available;
}

std::size_t FakeScreenSource::capture_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->capture_calls;
}

Result<Image> FakeScreenSource::capture() {
    std::lock_guard lock(state_->mutex);
    ++state_->capture_calls;
    if (state_->not_available) return fail(*state_->not_available);
    if (state_->error) return fail(*state_->error);
    return state_->image;
}

}  // namespace pelto::platform
