#include "app/runtime.h"

#include "core/log.h"

#include <exception>

namespace pelto::app {

Task& Task::operator=(Task&& other) {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    return *this;
}

Task::~Task() {
    if (thread_.joinable()) thread_.detach();
}

void Task::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Task spawn(std::string name, std::function<void()> body) {
    return Task(std::thread([name = std::move(name), body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            log::err("❌ Task {} failed: {}", name, e.what());
        } catch (...) {
            log::err("❌ Task {} failed: unknown error", name);
        }
    }));
}

uint64_t RunGeneration::begin() {
    const uint64_t g = ++next_;
    current_.store(g);
    return g;
}

void RunGeneration::end() {
    current_.store(0);
}

bool RunGeneration::is_current(uint64_t generation) const {
    return generation != 0 && current_.load() == generation;
}

uint64_t RunGeneration::current() const {
    return current_.load();
}

}  // namespace pelto::app
