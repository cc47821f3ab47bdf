// A GLib main loop on a thread of its own; see main_loop_thread.h.
#include "platform/main_loop_thread.h"

#include "core/handoff.h"

namespace pelto::platform {

MainLoopThread::MainLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

MainLoopThread::~MainLoopThread() {
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void MainLoopThread::start() {
    thread_ = std::thread([this] { with_default([this] { g_main_loop_run(loop_); }); });
}

void MainLoopThread::stop(const std::function<void()>& last) {
    if (!thread_.joinable()) return;
    struct Ending {
        MainLoopThread* self;
        const std::function<void()>* last;
    } ending{this, &last};
    // Invoked on the loop's own context: the last step runs where every callback runs, after
    // everything this thread did before stopping.
    handoff::sent(&ending);
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            handoff::received(data);
            auto* e = static_cast<Ending*>(data);
            if (*e->last) (*e->last)();
            g_main_loop_quit(e->self->loop_);
            return G_SOURCE_REMOVE;
        },
        &ending);
    thread_.join();
}

}  // namespace pelto::platform
