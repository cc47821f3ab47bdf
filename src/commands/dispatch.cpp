#include "commands/dispatch.h"

#include "core/log.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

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

bool dispatch(const Bindings& bindings, const std::shared_ptr<app::AppState>& state, shell::Invocation& call) {
    const CommandRow* row = find_command(call.command);
    if (!row) return false;
    const Handler* handler = bindings.find(*row);
    if (!handler) return false;

    shell::Reply reply = std::move(call.reply);
    Work work{row, *handler, state, call.app};
    const bool bytes_body = call.bytes.has_value();
    if (row->runs == Runs::sync) {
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

void require(const std::shared_ptr<app::AppState>& state) {
    if (!state) throw std::invalid_argument("the command dispatcher needs the application state");
}

}  // namespace

shell::CommandHandler make_dispatcher(std::shared_ptr<app::AppState> state) {
    require(state);
    // The bindings are made at the first call (see bound_commands), not when start-up asks for this.
    return [state = std::move(state)](shell::Invocation& call) { return dispatch(bound_commands(), state, call); };
}

shell::CommandHandler make_dispatcher(std::shared_ptr<app::AppState> state, const Bindings& bindings) {
    require(state);
    return [state = std::move(state), &bindings](shell::Invocation& call) { return dispatch(bindings, state, call); };
}

}  // namespace pelto::commands
