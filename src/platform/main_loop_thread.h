// A GLib main loop on a thread of its own, over a main context of its own, so that D-Bus
// subscriptions and sources attached to it run without the rest of the program running a main loop.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <thread>

namespace pelto::platform {

class MainLoopThread {
public:
    MainLoopThread();
    // Stops the loop (as stop() without a last step) and frees the context.
    ~MainLoopThread();
    MainLoopThread(const MainLoopThread&) = delete;
    MainLoopThread& operator=(const MainLoopThread&) = delete;

    GMainContext* context() const { return context_; }

    // Runs `setup` with the context as the calling thread's default: a subscription made there
    // delivers its callbacks on the loop's thread once it runs.
    template <class F>
    decltype(auto) with_default(F&& setup) {
        struct Pop {
            GMainContext* context;
            ~Pop() { g_main_context_pop_thread_default(context); }
        };
        g_main_context_push_thread_default(context_);
        const Pop pop{context_};
        return std::forward<F>(setup)();
    }

    // Starts the thread running the loop.
    void start();
    // Runs `last` on the loop's thread, quits the loop and joins the thread, so that no callback
    // runs after this returns. Does nothing when the thread does not run.
    void stop(const std::function<void()>& last = {});

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace pelto::platform
