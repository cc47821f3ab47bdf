#include "shell/setup.h"

namespace pelto::shell {

Status setup_app(Application&) {
    return ok();
}

}  // namespace pelto::shell
