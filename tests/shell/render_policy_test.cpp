// Whether the web view composites through OpenGL: only where a GPU draws it.
#include "shell/render_policy.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace pelto::shell {
namespace {

using testing::TempDir;

EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(RenderPolicy, GlIsSoftwareWithoutARenderNodeOrWhenMesaIsToldTo) {
    struct Case {
        const char* what;
        std::vector<std::string> nodes;  // files in the DRM folder; none: the folder is missing
        std::map<std::string, std::string> env;
        bool software;
    };
    const Case cases[] = {
        {"no DRM folder", {}, {}, true},
        {"a card without a render node", {"card0"}, {}, true},
        {"a render node", {"card0", "renderD128"}, {}, false},
        {"a render node, Mesa forced to software", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
        {"a render node, software forcing spelled true", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, true},
        {"a render node, software forcing turned off", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
        {"a render node, llvmpipe as the driver", {"renderD128"}, {{"GALLIUM_DRIVER", "llvmpipe"}}, true},
        {"a render node, softpipe as the driver", {"renderD128"}, {{"GALLIUM_DRIVER", "softpipe"}}, true},
        {"a render node, a GPU driver named", {"renderD128"}, {{"GALLIUM_DRIVER", "radeonsi"}}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto dri = dir / "dri";
        if (!c.nodes.empty()) {
            std::filesystem::create_directory(dri);
            for (const auto& node : c.nodes) std::ofstream(dri / node).put('\0');
        }
        EXPECT_EQ(gl_is_software(dri, environment(c.env)), c.software) << c.what;
    }
}

}  // namespace
}  // namespace pelto::shell
