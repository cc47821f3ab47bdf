// The login item over the desktop's autostart entry; see LoginItemPlugin in shell.h.
#include "core/system.h"
#include "platform/autostart.h"
#include "shell/shell.h"

namespace pelto::shell {

Status LoginItemPlugin::enable() const {
    std::filesystem::path program = executable;
    if (program.empty()) {
        auto own = sys::executable_path();
        if (!own) return fail("Cannot find the path of the running program");
        program = *own;
    }
    const std::filesystem::path installed = PELTO_TRY(platform::autostart::program_to_start(program));
    return platform::autostart::enable(installed, args);
}

Status LoginItemPlugin::disable() const {
    return platform::autostart::disable();
}

Result<bool> LoginItemPlugin::is_enabled() const {
    return platform::autostart::is_enabled();
}

}  // namespace pelto::shell
