// Compiled at configure time (tests/core/CMakeLists.txt): with PELTO_DROP defined it drops a
// Result and a Status and must not compile; without it, the same calls kept or cast to void must.
#include "core/result.h"

namespace {

pelto::Status store() {
    return pelto::ok();
}

pelto::Result<int> count() {
    return 1;
}

}  // namespace

void use_results() {
#ifdef PELTO_DROP
    store();
    count();
#else
    (void)store();  // the check's own control: a drop that says so compiles
    const pelto::Result<int> kept = count();
    (void)kept;
#endif
}
