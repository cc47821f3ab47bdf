#include "runtime/runtime.h"

#include "core/log.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <vector>

namespace pelto::runtime {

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

ThreadStarter or_std_thread(ThreadStarter start_thread) {
    if (start_thread) return start_thread;
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

// Joins a thread that ended. The caller's own thread is let go instead: it is at its very end,
// releasing the last share of what owned it.
void join_ended(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void join_ended(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads) join_ended(thread);
    threads.clear();
}

// Kinds whose earlier run is woken when a new one begins, so that it ends at once rather than
// after its wait.
bool wakes_superseded(LoopKind kind) {
    return kind == LoopKind::tracking || kind == LoopKind::watchdog || kind == LoopKind::ai;
}

}  // namespace

struct TaskSet::Core {
    struct Entry {
        uint64_t id = 0;
        std::thread thread;
        bool finished = false;
    };

    ThreadStarter start_thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    uint64_t next_id = 0;
    std::size_t alive = 0;
    std::vector<Entry> entries;

    // Only the last task out, or the set with no task running, ends the core: every thread it holds
    // has ended.
    ~Core() {
        for (Entry& entry : entries) join_ended(entry.thread);
    }

    // Under `mutex`; the caller joins them once it is released, as the threads take it on their way out.
    std::vector<std::thread> take_ended() {
        std::vector<std::thread> ended;
        std::erase_if(entries, [&](Entry& entry) {
            if (!entry.finished) return false;
            ended.push_back(std::move(entry.thread));
            return true;
        });
        return ended;
    }

    void finish(uint64_t id) {
        {
            std::lock_guard lock(mutex);
            for (Entry& entry : entries)
                if (entry.id == id) entry.finished = true;
            --alive;
        }
        changed.notify_all();
    }
};

TaskSet::TaskSet(ThreadStarter start_thread) : core_(std::make_shared<Core>()) {
    core_->start_thread = or_std_thread(std::move(start_thread));
}

TaskSet::~TaskSet() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(core_->mutex);
        ended = core_->take_ended();
    }
    join_ended(ended);
}

void TaskSet::start(std::string name, std::function<void()> body) {
    std::vector<std::thread> ended;
    std::exception_ptr failed;
    {
        std::lock_guard lock(core_->mutex);
        ended = core_->take_ended();
        const uint64_t id = ++core_->next_id;
        try {
            // The task cannot mark itself ended before its entry is in: that takes the mutex held here.
            std::thread thread =
                core_->start_thread([core = core_, id, name = std::move(name), body = std::move(body)]() mutable {
                    run_reported(name, body);
                    // The body's captures go while the task still counts as alive: they may hold the
                    // last share of what owns this set, which then goes on this thread.
                    body = nullptr;
                    core->finish(id);
                });
            core_->entries.push_back(Core::Entry{.id = id, .thread = std::move(thread)});
            ++core_->alive;
        } catch (...) {
            failed = std::current_exception();
        }
    }
    join_ended(ended);
    if (failed) std::rethrow_exception(failed);
}

std::size_t TaskSet::alive() const {
    std::lock_guard lock(core_->mutex);
    return core_->alive;
}

bool TaskSet::wait_for_alive(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(core_->mutex);
    return core_->changed.wait_for(lock, limit, [&] { return core_->alive == count; });
}

std::size_t TaskSet::unjoined() const {
    std::lock_guard lock(core_->mutex);
    return static_cast<std::size_t>(
        std::count_if(core_->entries.begin(), core_->entries.end(), [](const Core::Entry& e) { return e.finished; }));
}

bool TaskSet::wait_until_none(std::chrono::milliseconds limit) {
    std::vector<std::thread> ended;
    bool none = false;
    {
        std::unique_lock lock(core_->mutex);
        none = core_->changed.wait_for(lock, limit, [&] { return core_->alive == 0; });
        ended = core_->take_ended();
    }
    join_ended(ended);
    return none;
}

struct LoopRegistry::Core {
    struct Run {
        LoopKind kind;
        uint64_t generation = 0;
        std::stop_source stop;
        std::thread thread;
        bool finished = false;  // the thread has ended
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
        take_over(ended);
        Run& run = runs.emplace_back(Run{.kind = kind, .generation = generation});
        return RunTicket{generation, run.stop.get_token()};
    }

    // Under `mutex`: moves the runs that are over to `ended`. A run begun on the caller's thread has
    // an entry too, so that it can be woken while it is current; a thread's entry stays until the
    // thread has ended and is joined.
    void take_over(std::vector<Run>& ended) {
        std::erase_if(runs, [&](Run& run) {
            const bool over = run.thread.joinable() ? run.finished : run.generation != current[index_of(run.kind)];
            if (!over) return false;
            ended.push_back(std::move(run));
            return true;
        });
    }

    // Under `mutex`, from the run's own thread at its end.
    void finish(LoopKind kind, uint64_t generation) {
        --alive[index_of(kind)];
        for (Run& run : runs)
            if (run.generation == generation) run.finished = true;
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
    // The registry may go with its last user, a loop of its own.
    static void join(std::vector<Run>& ended) {
        for (Run& run : ended) join_ended(run.thread);
        ended.clear();
    }
};

LoopRegistry::LoopRegistry(ThreadStarter start_thread) : core_(std::make_shared<Core>()) {
    core_->start_thread = or_std_thread(std::move(start_thread));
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
    auto done = std::make_shared<std::promise<void>>();
    LoopRun started{.ended = done->get_future().share()};
    std::exception_ptr failed;
    {
        std::lock_guard lock(core_->mutex);
        started.ticket = core_->begin(kind, ended, wake);
        Core::Run& run = core_->runs.back();
        // Counted from now, so a waiter never misses it.
        ++core_->alive[index_of(kind)];
        try {
            run.thread = core_->start_thread(
                [core = core_, kind, name = std::move(name), body = std::move(body), ticket = started.ticket, done] {
                    run_reported(name, [&] { body(ticket); });
                    {
                        std::lock_guard lock(core->mutex);
                        core->finish(kind, ticket.generation);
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
        core_->take_over(ended);
    }
    Core::join(ended);
    return none;
}

}  // namespace pelto::runtime
