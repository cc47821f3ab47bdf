#include "commands/dispatch.h"

#include "core/log.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <exception>

namespace pelto::commands {

namespace {

struct Work {
    const CommandRow* row;
    Handler handler;
    std::shared_ptr<app::AppState> state;
    shell::Application* app;
};

void run(const Work& work, const json::Json& body, bool bytes_body, const shell::Reply& reply) {
    const CommandRow& row = *work.row;
    auto args = decode_args(row, bytes_body ? nullptr : &body, bytes_body);
    if (!args) return reply(fail(std::move(args.error().message)));
    if (!work.state) return reply(fail(std::string(no_state_text)));
    try {
        Result<Answer> answer = work.handler(Call{row, *args, work.state, work.app});
        if (answer)
            reply(std::move(*answer).json());
        else
            reply(fail(std::move(answer.error().message)));
    } catch (const std::exception& e) {
        log::err("❌ Command {} failed: {}", row.name, e.what());
        reply(fail(e.what()));
    } catch (...) {
        log::err("❌ Command {} failed: unknown error", row.name);
        reply(fail("unknown error"));
    }
}

}  // namespace

bool dispatch_with(const Bindings& bindings, shell::Invocation& call) {
    const CommandRow* row = find_command(call.command);
    if (!row) return false;
    const Handler* handler = bindings.find(*row);
    if (!handler) return false;

    shell::Reply reply = std::move(call.reply);
    Work work{row, *handler, call.state ? call.state->get<app::AppState>() : nullptr, call.app};
    const bool bytes_body = call.bytes.has_value();
    if (row->runs == Runs::sync) {
        run(work, call.args, bytes_body, reply);
        return true;
    }
    if (!work.state) {
        // No state to own a task: the answer says so at once.
        run(work, call.args, bytes_body, reply);
        return true;
    }
    runtime::TaskSet& tasks = work.state->tasks;
    try {
        tasks.start(std::string(row->name), [work = std::move(work), body = std::move(call.args), bytes_body, reply] {
            run(work, body, bytes_body, reply);
        });
    } catch (const std::exception& e) {
        // No thread could be started: answer now rather than leave the page waiting.
        log::err("❌ Command {} failed: {}", row->name, e.what());
        reply(fail(fmt::format("Failed to start command {}: {}", row->name, e.what())));
    }
    return true;
}

bool dispatch_command(shell::Invocation& call) {
    return dispatch_with(bound_commands(), call);
}

}  // namespace pelto::commands
