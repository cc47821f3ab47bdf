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

// The threads of one owner (the task set, the loop registry) and the one rule for their end. Every
// thread holds a share of its owner's core until its very end; an ended thread is joined by the
// owner's next start or wait, never by itself. The owner going joins only threads that ended: the
// running ones are left to end by themselves, and the last of them out, ending the core, joins the
// others (all ended by then) and lets itself go. Waiting for running threads, within a bound, is
// the end of the process's business (AppState::end_loops), not that of whoever drops a last share.
class OwnedThreads {
public:
    explicit OwnedThreads(ThreadStarter start_thread) : start_thread_(or_std_thread(std::move(start_thread))) {}
    ~OwnedThreads() {
        for (Entry& entry : entries_) join_ended(entry.thread);
    }
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;

    // Guards the threads and everything the owner keeps beside them.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    // Under `mutex`: runs `body` on a new thread that holds `self`, a share of the core this is part
    // of. Once the body returned and its captures are gone (they may hold the last share of what owns
    // the core), `at_end` runs under `mutex` and the thread counts as ended. The thread cannot end
    // before its entry is in: that takes the mutex held here. When no thread can be made, nothing is
    // recorded and the error is thrown on.
    void start(std::shared_ptr<OwnedThreads> self, std::string name, std::function<void()> body,
               std::function<void()> at_end) {
        const uint64_t id = ++next_id_;
        std::thread thread = start_thread_([self = std::move(self), id, name = std::move(name), body = std::move(body),
                                            at_end = std::move(at_end)]() mutable {
            run_reported(name, body);
            body = nullptr;
            {
                std::lock_guard lock(self->mutex);
                if (at_end) at_end();
                self->finish(id);
            }
            self->changed.notify_all();
        });
        entries_.push_back(Entry{.id = id, .thread = std::move(thread)});
    }

    // Under `mutex`.
    std::size_t running() const {
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.finished; }));
    }
    std::size_t unjoined() const { return entries_.size() - running(); }

    // Under `mutex`: the threads that ended, for the caller to join once the mutex is released, as
    // the threads take it on their way out.
    [[nodiscard]] std::vector<std::thread> take_ended() {
        std::vector<std::thread> ended;
        std::erase_if(entries_, [&](Entry& entry) {
            if (!entry.finished) return false;
            ended.push_back(std::move(entry.thread));
            return true;
        });
        return ended;
    }

    // Waits, at most `limit` of real time, until `done` holds, and joins every thread that ended.
    // Answers whether `done` held.
    bool wait_and_join(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        std::vector<std::thread> ended;
        bool held = false;
        {
            std::unique_lock lock(mutex);
            held = changed.wait_for(lock, limit, done);
            ended = take_ended();
        }
        join_ended(ended);
        return held;
    }

    // The owner goes: the threads that ended are joined, the running ones left (see above).
    void let_go() {
        wait_and_join(std::chrono::milliseconds(0), [] { return true; });
    }

private:
    struct Entry {
        uint64_t id = 0;
        std::thread thread;
        bool finished = false;
    };

    void finish(uint64_t id) {
        for (Entry& entry : entries_)
            if (entry.id == id) entry.finished = true;
    }

    ThreadStarter start_thread_;
    uint64_t next_id_ = 0;
    std::vector<Entry> entries_;
};

struct TaskSet::Core : OwnedThreads {
    using OwnedThreads::OwnedThreads;
};

TaskSet::TaskSet(ThreadStarter start_thread) : core_(std::make_shared<Core>(std::move(start_thread))) {}

TaskSet::~TaskSet() {
    core_->let_go();
}

void TaskSet::start(std::string name, std::function<void()> body) {
    std::vector<std::thread> ended;
    std::exception_ptr failed;
    {
        std::lock_guard lock(core_->mutex);
        ended = core_->take_ended();
        try {
            core_->start(core_, std::move(name), std::move(body), {});
        } catch (...) {
            failed = std::current_exception();
        }
    }
    join_ended(ended);
    if (failed) std::rethrow_exception(failed);
}

std::size_t TaskSet::alive() const {
    std::lock_guard lock(core_->mutex);
    return core_->running();
}

bool TaskSet::wait_for_alive(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(core_->mutex);
    return core_->changed.wait_for(lock, limit, [&] { return core_->running() == count; });
}

std::size_t TaskSet::unjoined() const {
    std::lock_guard lock(core_->mutex);
    return core_->unjoined();
}

bool TaskSet::wait_until_none(std::chrono::milliseconds limit) {
    return core_->wait_and_join(limit, [&] { return core_->running() == 0; });
}

struct LoopRegistry::Core : OwnedThreads {
    using OwnedThreads::OwnedThreads;

    // A run that is current or whose thread still runs. A thread's run goes when the thread ends;
    // one begun on the caller's own thread (tests, benches) when it is no longer current.
    struct Run {
        LoopKind kind;
        uint64_t generation = 0;
        std::stop_source stop;
        bool on_thread = false;
    };

    uint64_t next_generation = 0;
    std::array<uint64_t, loop_kind_count> current{};
    std::array<std::size_t, loop_kind_count> alive{};
    std::vector<Run> runs;

    // Under `mutex`. The stops of superseded runs go to `wake`, to be requested once the mutex is
    // released: a stop runs the callbacks of sleepers and of what they wait for.
    Run& begin(LoopKind kind, std::vector<std::stop_source>& wake) {
        const uint64_t generation = ++next_generation;
        current[index_of(kind)] = generation;
        if (wakes_superseded(kind)) stops_of(kind, wake);
        std::erase_if(runs,
                      [&](const Run& run) { return !run.on_thread && run.generation != current[index_of(run.kind)]; });
        return runs.emplace_back(Run{.kind = kind, .generation = generation});
    }

    // Under `mutex`, from the run's own thread at its end.
    void finish(LoopKind kind, uint64_t generation) {
        --alive[index_of(kind)];
        std::erase_if(runs, [&](const Run& run) { return run.generation == generation; });
    }

    // Under `mutex`.
    void stops_of(std::optional<LoopKind> kind, std::vector<std::stop_source>& wake) const {
        for (const Run& run : runs)
            if (!kind || run.kind == *kind) wake.push_back(run.stop);
    }

    static void request_stops(std::vector<std::stop_source>& wake) {
        for (std::stop_source& stop : wake) stop.request_stop();
    }

    bool none_alive() const {
        return std::all_of(alive.begin(), alive.end(), [](std::size_t n) { return n == 0; });
    }
};

LoopRegistry::LoopRegistry(ThreadStarter start_thread) : core_(std::make_shared<Core>(std::move(start_thread))) {}

// Often the last share goes with the state at the end of a headless run or of a test, or on a loop
// of its own; its runs are ended and woken, and none still running is waited for.
LoopRegistry::~LoopRegistry() {
    end_all();
    core_->let_go();
}

RunTicket LoopRegistry::begin(LoopKind kind) {
    std::vector<std::thread> ended;
    std::vector<std::stop_source> wake;
    RunTicket ticket;
    {
        std::lock_guard lock(core_->mutex);
        const Core::Run& run = core_->begin(kind, wake);
        ticket = RunTicket{run.generation, run.stop.get_token()};
        ended = core_->take_ended();
    }
    Core::request_stops(wake);
    join_ended(ended);
    return ticket;
}

LoopRun LoopRegistry::start(LoopKind kind, std::string name, std::function<void(const RunTicket&)> body) {
    std::vector<std::thread> ended;
    std::vector<std::stop_source> wake;
    auto done = std::make_shared<std::promise<void>>();
    LoopRun started{.ended = done->get_future().share()};
    std::exception_ptr failed;
    {
        std::lock_guard lock(core_->mutex);
        Core::Run& run = core_->begin(kind, wake);
        run.on_thread = true;
        started.ticket = RunTicket{run.generation, run.stop.get_token()};
        ended = core_->take_ended();
        try {
            core_->start(
                core_, std::move(name), [body = std::move(body), ticket = started.ticket] { body(ticket); },
                [core = core_.get(), kind, generation = started.ticket.generation, done] {
                    core->finish(kind, generation);
                    done->set_value();
                });
            // Counted from now, so a waiter never misses it.
            ++core_->alive[index_of(kind)];
        } catch (...) {
            // The start rolls back: nothing counted, no run of the kind current.
            core_->current[index_of(kind)] = 0;
            core_->runs.pop_back();
            failed = std::current_exception();
        }
    }
    core_->changed.notify_all();
    Core::request_stops(wake);
    join_ended(ended);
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
    return core_->wait_and_join(limit, [&] { return core_->none_alive(); });
}

}  // namespace pelto::runtime
