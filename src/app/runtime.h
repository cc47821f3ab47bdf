// The task runtime: a thread per task (fine at this scale) and run generations for the loops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace pelto::app {

// A running task. Dropping the handle detaches the task; join() waits for it.
class Task {
public:
    Task() = default;
    explicit Task(std::thread thread) : thread_(std::move(thread)) {}
    Task(Task&&) = default;
    Task& operator=(Task&&);
    ~Task();
    void join();
    bool joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// Runs `body` on a new thread. No exception escapes a task: one that is thrown is printed on
// standard error as "❌ Task {name} failed: {what}" and the task ends.
Task spawn(std::string name, std::function<void()> body);

// Run generations: starting a loop takes a new generation, and a loop ends at its next check once
// its generation is no longer current, so a stop followed quickly by a start never leaves two loops
// of one kind running.
class RunGeneration {
public:
    // Makes a new generation current and returns it.
    uint64_t begin();
    // Makes no generation current.
    void end();
    bool is_current(uint64_t generation) const;
    uint64_t current() const;  // 0 when none is current

    // A token that is stopped once a later generation begins, so a loop can cut its wait short
    // when it has been superseded. A generation that is no longer current gets a stopped token.
    // end() stops no token: a loop that is merely switched off finishes its wait.
    std::stop_token stop_token(uint64_t generation) const;

private:
    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> current_{0};
    mutable std::mutex wake_mutex_;
    std::stop_source wake_;  // belongs to `wake_generation_`
    uint64_t wake_generation_ = 0;
};

// The threads of one kind of loop, so that the end of the process can stop their sleeps and wait
// for them: nothing may log or write while static destructors run.
class LoopThreads {
public:
    // Held by a loop thread for its lifetime.
    class Alive {
    public:
        explicit Alive(std::shared_ptr<LoopThreads> threads);
        ~Alive();
        Alive(const Alive&) = delete;
        Alive& operator=(const Alive&) = delete;

    private:
        std::shared_ptr<LoopThreads> threads_;
    };

    // Cut short by request_stop(); loops pass it to their sleeps.
    std::stop_token stop_token() const { return stop_.get_token(); }
    void request_stop() { stop_.request_stop(); }
    std::size_t alive() const;
    // Waits, at most `limit` of real time, until no thread is alive; answers whether none is.
    bool wait_until_none(std::chrono::milliseconds limit) const;

private:
    std::stop_source stop_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t alive_ = 0;
};

}  // namespace pelto::app
