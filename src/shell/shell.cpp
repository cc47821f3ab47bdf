#include "shell/shell.h"

#include "build_settings.h"
#include "core/files.h"
#include "shell/icon.h"

#include <fmt/format.h>
#include <pthread.h>

#include <exception>

namespace pelto::shell {

AppContext generate_context() {
    return AppContext{
        .product_name = "Pelto",
        .version = build::version,
        .identifier = "com.pelto.desktop",
        .main_window_label = "main",
        .main_window_title = "Pelto",
        .default_window_icon = default_window_icon(),
    };
}

namespace {

struct ThreadAttr {
    pthread_attr_t attr;
    ThreadAttr() { pthread_attr_init(&attr); }
    ~ThreadAttr() { pthread_attr_destroy(&attr); }
};

struct ThreadStart {
    const char* name;
    const std::function<void()>* body;
};

void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    pthread_setname_np(pthread_self(), start->name);
    (*start->body)();
    return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(size_t stack_bytes, const char* name, const std::function<void()>& body) {
    ThreadAttr attr;
    if (const int rc = pthread_attr_setstacksize(&attr.attr, stack_bytes); rc != 0) return fail(files::os_error(rc));
    ThreadStart start{name, &body};
    pthread_t thread;
    if (const int rc = pthread_create(&thread, &attr.attr, thread_main, &start); rc != 0)
        return fail(files::os_error(rc));
    pthread_join(thread, nullptr);
    return ok();
}

Result<AppContext> create_context_on_own_thread(const std::function<AppContext()>& make) {
    constexpr size_t stack_bytes = 8 * 1024 * 1024;
    std::optional<AppContext> context;
    std::string failure;
    const auto started = run_on_thread_with_stack(stack_bytes, "app-context", [&] {
        try {
            context = make();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
    });
    if (!started) return fail("unable to create thread with 8MiB stack: " + started.error().message);
    if (!context) return fail("generated application context failed during its creation: " + failure);
    return std::move(*context);
}

Shell& Shell::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

Shell& Shell::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

namespace {

void deliver(const CommandHandler& handler, Invocation& call) {
    if (!call.command.starts_with("plugin:") && handler && handler(call)) return;
    call.reply(fail(fmt::format("Command {} not found", call.command)));
}

}  // namespace

void Shell::invoke(std::string command, json::Json args, Reply reply) {
    Invocation call{
        .command = std::move(command), .args = std::move(args), .reply = std::move(reply), .app = application()};
    deliver(handler_, call);
}

void Shell::invoke_bytes(std::string command, std::vector<uint8_t> bytes, Reply reply) {
    Invocation call{
        .command = std::move(command), .reply = std::move(reply), .app = application(), .bytes = std::move(bytes)};
    deliver(handler_, call);
}

}  // namespace pelto::shell
