#include "shell/render_policy.h"

#include <array>
#include <system_error>

namespace pelto::shell {

namespace {

// Mesa's own reading of a boolean variable.
bool mesa_true(const std::optional<std::string>& value) {
    if (!value) return false;
    static constexpr std::array<std::string_view, 5> truthy = {"1", "true", "t", "yes", "y"};
    for (auto word : truthy)
        if (*value == word) return true;
    return false;
}

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

bool gl_is_software(const std::filesystem::path& dri_dir, const EnvironmentLookup& env) {
    if (mesa_true(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
    if (auto driver = env("GALLIUM_DRIVER"); driver && (*driver == "llvmpipe" || *driver == "softpipe")) return true;
    return !has_render_node(dri_dir);
}

}  // namespace pelto::shell
