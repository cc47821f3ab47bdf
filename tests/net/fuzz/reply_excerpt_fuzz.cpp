// libFuzzer's entry: every input is a case of the excerpt's property, and a fault stops the run.
#include "excerpt_property.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fault = pelto::net::fuzzing::excerpt_fault(pelto::net::fuzzing::read_case({data, size}));
    if (fault) {
        std::fprintf(stderr, "excerpt fault: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}
