#include "runtime/runtime.h"

#include "core/log.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

namespace pelto::runtime {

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

namespace {

// Runs `body`, printing an exception that escapes it: a failed task never takes the process down.
void run_reported(const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log::err("❌ Task {} failed: {}", name, e.what());
    } catch (...) {
        log::err("❌ Task {} failed: unknown error", name);
    }
}

std::size_t index_of(LoopKind kind) {
    return static_cast<std::size_t>(kind);
}

// Kinds whose earlier run is woken when a new one begins, so that it ends at once rather than
// after its wait.
bool wakes_superseded(LoopKind kind) {
    return kind == LoopKind::tracking || kind == LoopKind::watchdog || kind == LoopKind::ai;
}

}  // namespace

Task spawn(std::string name, std::function<void()> body) {
    return Task(std::thread([name = std::move(name), body = std::move(body)] { run_reported(name, body); }));
}

struct LoopRegistry::Core {
    struct Run {
        LoopKind kind;
        uint64_t generation = 0;
        std::stop_source stop;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    ThreadStarter start_thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    uint64_t next_generation = 0;
    std::array<uint64_t, loop_kind_count> current{};
    std::array<std::size_t, loop_kind_count> alive{};
    std::vector<Run> runs;

    // Under `mutex`. The stops of superseded runs go to `wake`, to be requested once the mutex is
    // released: a stop runs the callbacks of sleepers and of what they wait for.
    RunTicket begin(LoopKind kind, std::vector<Run>& ended, std::vector<std::stop_source>& wake) {
        const uint64_t generation = ++next_generation;
        current[index_of(kind)] = generation;
        if (wakes_superseded(kind)) stops_of(kind, wake);
        // A run begun on the caller's thread has an entry too, so that it can be woken while it is
        // current; a thread's entry stays until the thread has ended and is joined.
        std::erase_if(runs, [&](Run& run) {
            const bool over =
                run.thread.joinable() ? run.finished->load() : run.generation != current[index_of(run.kind)];
            if (!over) return false;
            ended.push_back(std::move(run));
            return true;
        });
        Run& run = runs.emplace_back(Run{.kind = kind, .generation = generation});
        return RunTicket{generation, run.stop.get_token()};
    }

    // Under `mutex`.
    void stops_of(std::optional<LoopKind> kind, std::vector<std::stop_source>& wake) const {
        for (const Run& run : runs)
            if (!kind || run.kind == *kind) wake.push_back(run.stop);
    }

    static void request_stops(std::vector<std::stop_source>& wake) {
        for (std::stop_source& stop : wake) stop.request_stop();
    }

    // Outside `mutex`: the threads take it on their way out.
    static void join(std::vector<Run>& ended) {
        for (Run& run : ended)
            if (run.thread.joinable()) {
                if (run.thread.get_id() == std::this_thread::get_id())
                    run.thread.detach();  // the registry went with its last user, a loop of its own
                else
                    run.thread.join();
            }
        ended.clear();
    }
};

LoopRegistry::LoopRegistry(ThreadStarter start_thread) : core_(std::make_shared<Core>()) {
    core_->start_thread = start_thread ? std::move(start_thread)
                                       : [](std::function<void()> body) { return std::thread(std::move(body)); };
}

LoopRegistry::~LoopRegistry() {
    end_all();
    std::vector<Core::Run> runs;
    {
        std::lock_guard lock(core_->mutex);
        runs.swap(core_->runs);
    }
    Core::join(runs);
}

RunTicket LoopRegistry::begin(LoopKind kind) {
    std::vector<Core::Run> ended;
    std::vector<std::stop_source> wake;
    RunTicket ticket;
    {
        std::lock_guard lock(core_->mutex);
        ticket = core_->begin(kind, ended, wake);
    }
    Core::request_stops(wake);
    Core::join(ended);
    return ticket;
}

LoopRun LoopRegistry::start(LoopKind kind, std::string name, std::function<void(const RunTicket&)> body) {
    std::vector<Core::Run> ended;
    std::vector<std::stop_source> wake;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::promise<void>>();
    LoopRun started{.ended = done->get_future().share()};
    std::exception_ptr failed;
    {
        std::lock_guard lock(core_->mutex);
        started.ticket = core_->begin(kind, ended, wake);
        Core::Run& run = core_->runs.back();
        run.finished = finished;
        // Counted from now, so a waiter never misses it.
        ++core_->alive[index_of(kind)];
        try {
            run.thread = core_->start_thread([core = core_, kind, name = std::move(name), body = std::move(body),
                                              ticket = started.ticket, finished, done] {
                run_reported(name, [&] { body(ticket); });
                {
                    std::lock_guard lock(core->mutex);
                    --core->alive[index_of(kind)];
                    finished->store(true);
                }
                core->changed.notify_all();
                done->set_value();
            });
        } catch (...) {
            // The start rolls back: nothing counted, no run of the kind current.
            --core_->alive[index_of(kind)];
            core_->current[index_of(kind)] = 0;
            core_->runs.pop_back();
            failed = std::current_exception();
        }
    }
    core_->changed.notify_all();
    Core::request_stops(wake);
    Core::join(ended);
    if (failed) std::rethrow_exception(failed);
    return started;
}

bool LoopRegistry::is_current(LoopKind kind, uint64_t generation) const {
    std::lock_guard lock(core_->mutex);
    return generation != 0 && core_->current[index_of(kind)] == generation;
}

uint64_t LoopRegistry::current(LoopKind kind) const {
    std::lock_guard lock(core_->mutex);
    return core_->current[index_of(kind)];
}

void LoopRegistry::end(LoopKind kind, Wake wake) {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(core_->mutex);
        core_->current[index_of(kind)] = 0;
        if (wake == Wake::yes) core_->stops_of(kind, stops);
    }
    Core::request_stops(stops);
}

void LoopRegistry::end_all() {
    std::vector<std::stop_source> stops;
    {
        std::lock_guard lock(core_->mutex);
        core_->current.fill(0);
        core_->stops_of(std::nullopt, stops);
    }
    Core::request_stops(stops);
}

std::size_t LoopRegistry::alive(LoopKind kind) const {
    std::lock_guard lock(core_->mutex);
    return core_->alive[index_of(kind)];
}

bool LoopRegistry::wait_for_alive(LoopKind kind, std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(core_->mutex);
    return core_->changed.wait_for(lock, limit, [&] { return core_->alive[index_of(kind)] == count; });
}

bool LoopRegistry::wait_until_none(std::chrono::milliseconds limit) {
    std::vector<Core::Run> ended;
    bool none = false;
    {
        std::unique_lock lock(core_->mutex);
        none = core_->changed.wait_for(lock, limit, [&] {
            return std::all_of(core_->alive.begin(), core_->alive.end(), [](std::size_t n) { return n == 0; });
        });
        std::erase_if(core_->runs, [&](Core::Run& run) {
            if (!run.thread.joinable() || !run.finished->load()) return false;
            ended.push_back(std::move(run));
            return true;
        });
    }
    Core::join(ended);
    return none;
}

}  // namespace pelto::runtime
