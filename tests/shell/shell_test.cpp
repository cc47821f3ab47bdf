#include "shell/shell.h"
#include "shell/headless_shell.h"
#include "shell/setup.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace pelto::shell {
namespace {

std::unique_ptr<HeadlessShell> make_shell() {
    auto shell = HeadlessShell::create();
    if (!shell) throw std::runtime_error(shell.error().message);
    return std::move(*shell);
}

// Collects the one answer of a command call.
struct Answer {
    std::optional<Result<std::string>> value;
    Reply reply() {
        return [this](Result<std::string> r) {
            EXPECT_FALSE(value.has_value()) << "answered twice";
            value = std::move(r);
        };
    }
    std::string error() const { return value && !*value ? (*value).error().message : "<no error>"; }
};

TEST(Shell, CallsNobodyTakesAreRejectedAsNotFoundWithTheNameAsSent) {
    auto shell = make_shell();
    std::vector<std::string> seen;
    shell->invoke_handler([&](Invocation& call) {
        seen.push_back(call.command);
        if (call.command != "known") return false;
        call.reply(std::string(R"("done")"));
        return true;
    });
    for (const std::string name : {"Known", "known ", "plugin:known", ""}) {
        SCOPED_TRACE(name);
        Answer a;
        shell->invoke(name, json::Json::object(), a.reply());
        EXPECT_EQ(a.error(), "Command " + name + " not found");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Known", "known ", ""}));  // "plugin:" never reaches it

    Answer a;
    shell->invoke("known", json::Json::object(), a.reply());
    ASSERT_TRUE(a.value && *a.value);
    EXPECT_EQ(**a.value, R"("done")");
}

TEST(Shell, ABytesBodyReachesTheHandlerAsBytesWithANullJsonBody) {
    auto shell = make_shell();
    std::optional<std::vector<uint8_t>> bytes;
    json::Json args = "unset";
    shell->invoke_handler([&](Invocation& call) {
        bytes = call.bytes;
        args = call.args;
        call.reply(std::string("null"));
        return true;
    });
    Answer a;
    shell->invoke_bytes("x", {0, 255}, a.reply());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 255}));
    EXPECT_TRUE(args.is_null());

    Answer b;
    shell->invoke("x", json::Json::object(), b.reply());
    EXPECT_EQ(bytes, std::nullopt);
    EXPECT_EQ(args, json::Json::object());
}

TEST(HeadlessShell, RunsSetUpOnceThenTheLoopUntilTheApplicationExits) {
    auto shell = make_shell();
    int setups = 0;
    std::thread quitter;
    shell->setup([&](Application& app) {
        ++setups;
        EXPECT_EQ(app.context().main_window_label, "main");
        // Exit from another thread while the loop waits, as the tray's quit would.
        quitter = std::thread([&app] { app.exit(7); });
        return setup_app(app);
    });
    const auto ran = shell->run(generate_context());
    quitter.join();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(*ran, 7);
    EXPECT_EQ(setups, 1);
    EXPECT_FALSE(shell->run(generate_context()));  // one run per shell
}

TEST(HeadlessShell, AFailedSetUpStepFailsTheRun) {
    auto shell = make_shell();
    shell->setup([](Application&) -> Status { return fail("no tray icon"); });
    const auto ran = shell->run(generate_context());
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "no tray icon");
}

TEST(HeadlessShell, TheApplicationHandleReachesCommandsOnlyWhileRunning) {
    auto shell = make_shell();
    std::vector<bool> had_app;
    shell->invoke_handler([&](Invocation& call) {
        had_app.push_back(call.app != nullptr);
        call.reply(std::string("null"));
        return true;
    });
    Answer before;
    shell->invoke("x", {}, before.reply());
    shell->setup([&](Application& app) {
        Answer during;
        shell->invoke("x", {}, during.reply());
        // Without a desktop there is no window to find.
        EXPECT_EQ(app.get_window("main"), nullptr);
        app.exit(0);
        return ok();
    });
    ASSERT_TRUE(shell->run(generate_context()));
    EXPECT_EQ(had_app, (std::vector<bool>{false, true}));
}

TEST(ContextThread, BuildsTheContextOnANamedThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    char name[16] = {};
    const auto context = create_context_on_own_thread([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        return generate_context();
    });
    ASSERT_TRUE(context) << context.error().message;
    EXPECT_EQ(*context, generate_context());
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "app-context");
}

TEST(ContextThread, FailuresBecomeTheirStartUpMessages) {
    const auto failed = create_context_on_own_thread([]() -> AppContext { throw std::runtime_error("bad icon"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "generated application context failed during its creation: bad icon");

    bool ran = false;
    const Status no_thread = run_on_thread_with_stack(SIZE_MAX / 2, "huge", [&] { ran = true; });
    ASSERT_FALSE(no_thread);
    EXPECT_FALSE(ran);
    EXPECT_NE(no_thread.error().message.find("(os error "), std::string::npos) << no_thread.error().message;
}

}  // namespace
}  // namespace pelto::shell
