// The main() of a GoogleTest program whose tests need an X display: when it is not already
// running under tests/support/x11/with-xvfb, it runs itself again under that script, so that
// `ctest` and a plain run of the program both get a private Xvfb with openbox. Link the object
// library `pelto_x11_test_main` into the test (it replaces gtest_main).
#include <gmock/gmock.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef PELTO_WITH_XVFB_SCRIPT
#error "PELTO_WITH_XVFB_SCRIPT must name tests/support/x11/with-xvfb"
#endif

int main(int argc, char** argv) {
    if (std::getenv("PELTO_WITH_XVFB") == nullptr) {
        std::string self = "/proc/self/exe";
        char resolved[4096];
        const ssize_t n = readlink(self.c_str(), resolved, sizeof resolved - 1);
        if (n > 0) self.assign(resolved, static_cast<std::size_t>(n));
        std::vector<char*> args;
        std::string script = PELTO_WITH_XVFB_SCRIPT;
        std::string separator = "--";
        args.push_back(script.data());
        args.push_back(separator.data());
        args.push_back(self.data());
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(script.c_str(), args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", script.c_str(), std::strerror(errno));
        return 90;
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
