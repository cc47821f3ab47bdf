// How the web view should draw on this machine. Compositing through OpenGL pays off only with a
// GPU: on a machine where Mesa draws in software (no DRM render node, or Mesa told to), every frame
// of the page runs through llvmpipe on the CPU, and the GL libraries alone add tens of megabytes to
// each process. There the page draws without GL, painting only what changed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelto::shell {

// Reads an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

// True when OpenGL on this machine is drawn by the CPU: `dri_dir` (normally /dev/dri) holds no
// render node, or the environment makes Mesa use a software driver (LIBGL_ALWAYS_SOFTWARE set to a
// true value, GALLIUM_DRIVER naming llvmpipe or softpipe).
bool gl_is_software(const std::filesystem::path& dri_dir, const EnvironmentLookup& env);

}  // namespace pelto::shell
