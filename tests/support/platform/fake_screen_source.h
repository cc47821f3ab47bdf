// A scriptable screen source for tests: returns the image or the error the test set, and counts
// captures. Copies made with `share()` answer from the same script. Thread-safe.
#pragma once

#include "platform/screen_source.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace pelto::platform {

class FakeScreenSource : public ScreenSource {
public:
    // Starts with a 64x48 image of one colour, RGB (32, 64, 96), and no error.
    FakeScreenSource();

    std::unique_ptr<FakeScreenSource> share() const;

    void set_image(Image image);
    // A width x height image filled with one colour.
    void set_solid_image(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);
    // Makes `capture` fail with `message`; nullopt clears it.
    void set_error(std::optional<std::string> message);
    // Makes the source answer "not available" with `reason` (and `capture` fail with it);
    // nullopt makes it available again.
    void set_not_available(std::optional<std::string> reason);

    std::size_t capture_calls() const;

    Result<Image> capture() override;
    std::optional<std::string> not_available() override;

    // A width x height image filled with one colour (also useful to build expected images).
    static Image solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

private:
    struct State;
    explicit FakeScreenSource(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace pelto::platform
