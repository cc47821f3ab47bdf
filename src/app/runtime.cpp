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
    std::lock_guard lock(wake_mutex_);
    const uint64_t g = ++next_;
    current_.store(g);
    wake_.request_stop();
    wake_ = std::stop_source();
    wake_generation_ = g;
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

std::stop_token RunGeneration::stop_token(uint64_t generation) const {
    std::lock_guard lock(wake_mutex_);
    if (generation != 0 && generation == wake_generation_) return wake_.get_token();
    std::stop_source stale;
    stale.request_stop();
    return stale.get_token();
}

LoopThreads::Alive::Alive(std::shared_ptr<LoopThreads> threads) : threads_(std::move(threads)) {
    std::lock_guard lock(threads_->mutex_);
    ++threads_->alive_;
}

LoopThreads::Alive::~Alive() {
    std::lock_guard lock(threads_->mutex_);
    --threads_->alive_;
    threads_->changed_.notify_all();
}

std::size_t LoopThreads::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

bool LoopThreads::wait_until_none(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return alive_ == 0; });
}

}  // namespace pelto::app
