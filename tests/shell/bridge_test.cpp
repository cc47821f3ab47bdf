// The page bridge without a web view: messages as the page script posts them, the sender as the
// view reports it, and the one envelope each call gets back.
#include "shell/bridge.h"
#include "shell/headless_shell.h"
#include "shell/recording_app.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pelto::shell {
namespace {

const std::string token = "0123456789abcdef";
const Sender main_page{.main_view = true, .page_uri = "pelto://localhost/"};

std::string message(const std::string& command, const std::string& args = "{}", const std::string& t = token) {
    return json::to_text(json::Json::array({t, command, args}));
}

std::string refused(const std::string& command) {
    return R"({"ok":false,"error":"Command )" + command + R"( not allowed"})";
}

// A bridge whose worker and UI thread are the caller, over a headless shell whose handler answers
// "echo" with its arguments and "value" with a fixed JSON text.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        auto created = HeadlessShell::create();
        if (!created) throw std::runtime_error(created.error().message);
        shell_ = std::move(*created);
        shell_->invoke_handler([this](Invocation& call) {
            handled_.push_back(call.command);
            if (call.command == "echo") {
                call.reply(json::to_text(call.args));
                return true;
            }
            if (call.command == "value") {
                call.reply(value_text_);
                return true;
            }
            if (call.command == "fails") {
                call.reply(fail("Database is locked"));
                return true;
            }
            return false;
        });
        bridge_ = std::make_unique<Bridge>(*shell_, app_, options());
    }

    Bridge::Options options() {
        return Bridge::Options{
            .token = token,
            .to_worker = [](std::function<void()> task) { task(); },
            .to_ui = [](std::function<void()> task) { task(); },
            .launch =
                [this](const std::vector<std::string>& argv) {
                    launched_.push_back(argv);
                    return ok();
                },
        };
    }

    std::vector<std::string> send(const std::string& text, const Sender& sender = main_page) {
        std::vector<std::string> answers;
        bridge_->receive(text, sender, [&](std::string envelope) { answers.push_back(std::move(envelope)); });
        return answers;
    }

    std::unique_ptr<HeadlessShell> shell_;
    RecordingApp app_;
    std::unique_ptr<Bridge> bridge_;
    std::vector<std::string> handled_;
    std::vector<std::vector<std::string>> launched_;
    std::string value_text_ = "null";
};

TEST_F(BridgeTest, RoutesAppNamesToTheHandlerAndAnswersOnlyTheShellCommandsThePageUses) {
    struct Case {
        std::string command;
        std::string args;
        std::string envelope;
        Calls calls;    // window operations
        Calls handled;  // names the handler saw
        bool launched = false;
    };
    const Case cases[] = {
        {"echo",
         R"({"n":9007199254740991,"s":"x"})",
         R"({"ok":true,"value":{"n":9007199254740991,"s":"x"}})",
         {},
         {"echo"}},
        {"fails", "{}", R"({"ok":false,"error":"Database is locked"})", {}, {"fails"}},
        {"nope", "{}", R"({"ok":false,"error":"Command nope not found"})", {}, {"nope"}},
        {"plugin:app|name", "{}", R"({"ok":true,"value":"Pelto"})", {}, {}},
        {"plugin:app|version", "{}", R"({"ok":true,"value":"0.1.0"})", {}, {}},
        {"plugin:app|identifier", "{}", R"({"ok":true,"value":"com.pelto.desktop"})", {}, {}},
        {"plugin:window|show",
         R"({"label":"main"})",
         R"({"ok":true,"value":null})",
         {"get_window main", "show main"},
         {}},
        {"plugin:window|set_focus",
         R"({"label":"main"})",
         R"({"ok":true,"value":null})",
         {"get_window main", "focus main"},
         {}},
        {"plugin:window|show", R"({"label":"settings"})", refused("plugin:window|show"), {}, {}},
        {"plugin:window|set_focus", "{}", refused("plugin:window|set_focus"), {}, {}},
        {"plugin:window|close", R"({"label":"main"})", refused("plugin:window|close"), {}, {}},
        {"plugin:window|hide", R"({"label":"main"})", refused("plugin:window|hide"), {}, {}},
        {"plugin:event|listen", R"({"event":"show-settings"})", refused("plugin:event|listen"), {}, {}},
        {"plugin:autostart|enable", "{}", refused("plugin:autostart|enable"), {}, {}},
        {"plugin:shell|execute", R"({"program":"sh"})", refused("plugin:shell|execute"), {}, {}},
        {"plugin:shell|open", R"({"path":"https://example.org/a?b=1"})", R"({"ok":true,"value":null})", {}, {}, true},
        {"plugin:shell|open",
         R"({"path":"file:///etc/passwd"})",
         R"({"ok":false,"error":"Not allowed to open path file:///etc/passwd"})",
         {},
         {}},
        {"plugin:APP|name", "{}", refused("plugin:APP|name"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        app_.calls.clear();
        handled_.clear();
        launched_.clear();
        EXPECT_EQ(send(message(c.command, c.args)), std::vector<std::string>{c.envelope});
        EXPECT_EQ(app_.calls, c.calls);
        EXPECT_EQ(handled_, c.handled);
        EXPECT_EQ(launched_.size(), c.launched ? 1u : 0u);
    }
    app_.show_fails = true;
    EXPECT_EQ(send(message("plugin:window|show", R"({"label":"main"})")),
              std::vector<std::string>{R"({"ok":false,"error":"show failed"})"});
}

TEST_F(BridgeTest, RefusesEveryMessageThatIsNotTheMainPageScriptsAndRunsNothing) {
    struct Case {
        const char* name;
        std::string text;
        Sender sender;
        std::string envelope;
    };
    const Case cases[] = {
        {"a wrong token", message("echo", "{}", "guess"), main_page, refused("echo")},
        {"no token (a subframe, which never gets the script)", message("echo", "{}", ""), main_page, refused("echo")},
        {"a direct post of another shape", R"({"cmd":"echo"})", main_page, refused("")},
        {"not JSON", "echo", main_page, refused("")},
        {"a page off the scheme", message("echo"), {true, "about:blank"}, refused("echo")},
        {"a remote page", message("echo"), {true, "https://pelto.example/"}, refused("echo")},
        {"another host of the scheme", message("echo"), {true, "pelto://localhost.evil/"}, refused("echo")},
        {"a view that is not the main view", message("echo"), {false, "pelto://localhost/"}, refused("echo")},
        {"a shell command with a wrong token", message("plugin:shell|open", R"({"path":"https://a.b/"})", "x"),
         main_page, refused("plugin:shell|open")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.text, c.sender), std::vector<std::string>{c.envelope});
    }
    EXPECT_TRUE(handled_.empty());
    EXPECT_TRUE(app_.calls.empty());
    EXPECT_TRUE(launched_.empty());
    // The page itself, on any path of the scheme, is heard.
    EXPECT_EQ(send(message("echo", "{}"), {true, "pelto://localhost/assets/page#x"}),
              std::vector<std::string>{R"({"ok":true,"value":{}})"});
}

TEST_F(BridgeTest, TheValueTextIsInsertedAsItIs) {
    const std::string activities =
        R"([{"id":12,"app_name":"Code","window_title":"a \"quoted\" ü — title","url":null,)"
        R"("start_time":"2026-12-17T08:00:00.123+00:00","end_time":null,"duration_seconds":0,)"
        R"("is_idle":false,"score":0.1,"big":18446744073709551615}])";
    struct Case {
        std::string value;
        std::string envelope;
    };
    const Case cases[] = {
        {activities, R"({"ok":true,"value":)" + activities + "}"},
        {"null", R"({"ok":true,"value":null})"},
        {R"("Linux - Pelto v0.1.0")", R"({"ok":true,"value":"Linux - Pelto v0.1.0"})"},
    };
    for (const auto& c : cases) {
        value_text_ = c.value;
        EXPECT_EQ(send(message("value")), std::vector<std::string>{c.envelope});
    }
    EXPECT_EQ(envelope(fail("bad \"quote\"\n")), R"({"ok":false,"error":"bad \"quote\"\n"})");
    // Arguments reach the handler with their integers intact.
    EXPECT_EQ(send(message("echo", R"({"id":18446744073709551615,"limit":10})")),
              std::vector<std::string>{R"({"ok":true,"value":{"id":18446744073709551615,"limit":10}})"});
    EXPECT_EQ(
        send(message("echo", "{broken")).at(0).rfind(R"({"ok":false,"error":"invalid args for command `echo`: )", 0),
        0u);
}

TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
    Reply kept;
    shell_->invoke_handler([&](Invocation& call) -> bool {
        if (call.command == "throws") throw std::runtime_error("boom");
        if (call.command == "replies then throws") {
            call.reply(std::string("1"));
            throw std::runtime_error("late");
        }
        if (call.command == "replies twice") {
            call.reply(std::string("1"));
            call.reply(std::string("2"));
            return true;
        }
        if (call.command == "drops") return true;  // claims the call, never answers
        if (call.command == "bad text") {
            call.reply(fail("bad \xFF byte"));
            return true;
        }
        if (call.command == "later") {
            kept = call.reply;
            return true;
        }
        return false;
    });
    struct Case {
        std::string command;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"throws", {R"({"ok":false,"error":"Command throws failed: boom"})"}},
        {"replies then throws", {R"({"ok":true,"value":1})"}},
        {"replies twice", {R"({"ok":true,"value":1})"}},
        {"drops", {R"({"ok":false,"error":"Command drops ended without an answer"})"}},
        {"bad text", {"{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}"}},
    };
    pelto::testing::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(send(message(c.command)), c.answers);
    }
    EXPECT_EQ(log.err(), (std::vector<std::string>{
                             "⚠️ Command replies then throws answered twice; the second answer is dropped",
                             "⚠️ Command replies twice answered twice; the second answer is dropped",
                         }));

    // An async command answers later, from another thread; the answer still comes once.
    std::vector<std::string> answers;
    bridge_->receive(message("later"), main_page, [&](std::string e) { answers.push_back(e); });
    EXPECT_TRUE(answers.empty());
    std::thread([reply = kept] { reply(std::string(R"("done")")); }).join();
    kept = nullptr;
    EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":true,"value":"done"})"});
}

TEST(PageScript, CarriesTheTokenAndTheHandlerNameAsStringLiterals) {
    const std::string script = page_script("t\"ok", "pelto");
    EXPECT_NE(script.find(R"(const token = "t\"ok";)"), std::string::npos);
    EXPECT_NE(script.find(R"(window.webkit.messageHandlers["pelto"])"), std::string::npos);
    EXPECT_EQ(emit_script("show-settings", "null"),
              R"(window.__peltoEmit && window.__peltoEmit("show-settings", null);)");
    EXPECT_EQ(random_token().size(), 48u);
    EXPECT_NE(random_token(), random_token());
}

}  // namespace
}  // namespace pelto::shell
