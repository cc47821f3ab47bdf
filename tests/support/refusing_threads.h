// A thread starter (runtime::ThreadStarter) that makes threads until it is told to refuse, then
// fails as the system does when it has no thread left to give.
#pragma once

#include "runtime/runtime.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace pelto::testing {

struct RefusingThreads {
    std::shared_ptr<std::atomic<bool>> refuse = std::make_shared<std::atomic<bool>>(false);

    runtime::ThreadStarter starter() const {
        return [refuse = refuse](std::function<void()> body) {
            if (refuse->load()) throw refusal();
            return std::thread(std::move(body));
        };
    }
    static std::system_error refusal() {
        return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

}  // namespace pelto::testing
