#include "commands/dispatch.h"

#include "commands/command_fixture.h"
#include "commands/table.h"
#include "shell/headless_shell.h"
#include "support/refusing_threads.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <stdexcept>

namespace pelto::commands::testing {
namespace {

// The dispatcher over every row of the table, each bound to a command that answers its name and
// records what it decoded, so decoding is seen apart from what any command does.
class DispatchAllRows : public CommandTest {
protected:
    DispatchAllRows() {
        for (const CommandRow& row : command_table()) {
            all_.bind(row.name, [this](const Call& c) -> Result<Answer> {
                std::lock_guard lock(mutex_);
                ran_.push_back(std::string(c.row.name));
                return Answer::text(c.row.name);
            });
        }
    }

    // A valid value of each type, and a valid body for the row.
    static json::Json valid(ArgType t) {
        switch (t) {
            case ArgType::text:
                return "x";
            case ArgType::uint64:
                return 7u;
            case ArgType::int64:
                return -7;
            case ArgType::int32:
                return 7;
        }
        return nullptr;
    }
    static json::Json valid_body(const CommandRow& row) {
        json::Json body = json::Json::object();
        for (const ArgKey& k : row.keys) body[std::string(k.name)] = valid(k.type);
        return body;
    }

    Outcome send(const CommandRow& row, const json::Json& body) {
        const auto d = deliver(row.name, body, std::nullopt, &all_);
        EXPECT_TRUE(d.handled);
        return d.answers.size() == 1 ? d.answers.front() : error("<answers: " + std::to_string(d.answers.size()) + ">");
    }
    std::vector<std::string> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }

    Bindings all_;
    std::mutex mutex_;
    std::vector<std::string> ran_;
};

std::string frame(const CommandRow& row, const ArgKey& key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key.name, row.name, reason);
}

TEST_F(DispatchAllRows, EveryMissingKeyIsNamedFirstInTableOrderAndTheCommandDoesNotRun) {
    for (const CommandRow& row : command_table()) {
        if (row.keys.empty()) continue;
        SCOPED_TRACE(row.name);
        const std::string missing_first = fmt::format("command {} missing required key {}", row.name, row.keys[0].name);
        // No key at all, and a body that is not an object: the first key is named.
        for (const char* body : {"{}", "[]", "\"x\"", "7", "null", R"({"Limit":1,"DATE":"x"})"})
            EXPECT_EQ(send(row, json::parse_strict(body).value()), error(frame(row, row.keys[0], missing_first)))
                << body;
        // Each key left out of an otherwise valid body: that key is named.
        for (const ArgKey& key : row.keys) {
            json::Json body = valid_body(row);
            body.erase(std::string(key.name));
            EXPECT_EQ(send(row, body),
                      error(frame(row, key, fmt::format("command {} missing required key {}", row.name, key.name))));
        }
    }
    EXPECT_TRUE(ran().empty());
}

TEST_F(DispatchAllRows, WrongKindsAndOutOfRangeValuesGiveTheReadersReasons) {
    struct Case {
        const char* json;
        std::map<ArgType, std::string> reason;  // absent: accepted
    };
    const std::vector<Case> cases = {
        {R"("10000")",
         {{ArgType::uint64, R"(invalid type: string "10000", expected u64)"},
          {ArgType::int64, R"(invalid type: string "10000", expected i64)"},
          {ArgType::int32, R"(invalid type: string "10000", expected i32)"}}},
        {"10000", {{ArgType::text, "invalid type: integer `10000`, expected a string"}}},
        {"10.5",
         {{ArgType::text, "invalid type: floating point `10.5`, expected a string"},
          {ArgType::uint64, "invalid type: floating point `10.5`, expected u64"},
          {ArgType::int64, "invalid type: floating point `10.5`, expected i64"},
          {ArgType::int32, "invalid type: floating point `10.5`, expected i32"}}},
        {"10.0",
         {{ArgType::text, "invalid type: floating point `10.0`, expected a string"},
          {ArgType::uint64, "invalid type: floating point `10.0`, expected u64"},
          {ArgType::int64, "invalid type: floating point `10.0`, expected i64"},
          {ArgType::int32, "invalid type: floating point `10.0`, expected i32"}}},
        {"1e3",
         {{ArgType::text, "invalid type: floating point `1000.0`, expected a string"},
          {ArgType::uint64, "invalid type: floating point `1000.0`, expected u64"},
          {ArgType::int64, "invalid type: floating point `1000.0`, expected i64"},
          {ArgType::int32, "invalid type: floating point `1000.0`, expected i32"}}},
        {"null",
         {{ArgType::text, "invalid type: null, expected a string"},
          {ArgType::uint64, "invalid type: null, expected u64"},
          {ArgType::int64, "invalid type: null, expected i64"},
          {ArgType::int32, "invalid type: null, expected i32"}}},
        {"true",
         {{ArgType::text, "invalid type: boolean `true`, expected a string"},
          {ArgType::uint64, "invalid type: boolean `true`, expected u64"},
          {ArgType::int64, "invalid type: boolean `true`, expected i64"},
          {ArgType::int32, "invalid type: boolean `true`, expected i32"}}},
        {"[1]",
         {{ArgType::text, "invalid type: sequence, expected a string"},
          {ArgType::uint64, "invalid type: sequence, expected u64"},
          {ArgType::int64, "invalid type: sequence, expected i64"},
          {ArgType::int32, "invalid type: sequence, expected i32"}}},
        {"2147483648",
         {{ArgType::text, "invalid type: integer `2147483648`, expected a string"},
          {ArgType::int32, "invalid value: integer `2147483648`, expected i32"}}},
        {"-2147483649",
         {{ArgType::text, "invalid type: integer `-2147483649`, expected a string"},
          {ArgType::uint64, "invalid value: integer `-2147483649`, expected u64"},
          {ArgType::int32, "invalid value: integer `-2147483649`, expected i32"}}},
        {"-5",
         {{ArgType::text, "invalid type: integer `-5`, expected a string"},
          {ArgType::uint64, "invalid value: integer `-5`, expected u64"}}},
        {"9223372036854775808",
         {{ArgType::text, "invalid type: integer `9223372036854775808`, expected a string"},
          {ArgType::int64, "invalid value: integer `9223372036854775808`, expected i64"},
          {ArgType::int32, "invalid value: integer `9223372036854775808`, expected i32"}}},
        {"3000000000",
         {{ArgType::text, "invalid type: integer `3000000000`, expected a string"},
          {ArgType::int32, "invalid value: integer `3000000000`, expected i32"}}},
        {"18446744073709551615",
         {{ArgType::text, "invalid type: integer `18446744073709551615`, expected a string"},
          {ArgType::int64, "invalid value: integer `18446744073709551615`, expected i64"},
          {ArgType::int32, "invalid value: integer `18446744073709551615`, expected i32"}}},
        {"-2147483648",
         {{ArgType::text, "invalid type: integer `-2147483648`, expected a string"},
          {ArgType::uint64, "invalid value: integer `-2147483648`, expected u64"}}},
    };
    for (const CommandRow& row : command_table()) {
        for (size_t k = 0; k < row.keys.size(); ++k) {
            const ArgKey& key = row.keys[k];
            for (const Case& c : cases) {
                SCOPED_TRACE(fmt::format("{} {} = {}", row.name, key.name, c.json));
                json::Json body = valid_body(row);
                body[std::string(key.name)] = json::parse_strict(c.json).value();
                // A later key that is also wrong is never looked at.
                for (size_t later = k + 1; later < row.keys.size(); ++later)
                    body[std::string(row.keys[later].name)] = nullptr;
                const auto it = c.reason.find(key.type);
                if (it == c.reason.end()) {
                    if (k + 1 == row.keys.size()) {
                        EXPECT_EQ(send(row, body), text_answer(row.name));
                    }
                } else {
                    EXPECT_EQ(send(row, body), error(frame(row, key, it->second)));
                }
            }
        }
    }
}

TEST_F(DispatchAllRows, BytesBodiesAreRefusedForKeyedRowsAndAcceptedByKeylessOnes) {
    const std::vector<uint8_t> bytes = {0x7B, 0x7D, 0x00, 0xFF};
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        const auto d = deliver(row.name, {}, bytes, &all_);
        ASSERT_EQ(d.answers.size(), 1u);
        if (row.keys.empty()) {
            EXPECT_EQ(d.answers[0], text_answer(row.name));
        } else {
            EXPECT_EQ(d.answers[0],
                      error(frame(row, row.keys[0],
                                  fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                                              "payload",
                                              row.name, row.keys[0].name))));
        }
    }
}

TEST_F(DispatchAllRows, UndeclaredMembersAreIgnoredAndKeylessRowsTakeAnyBody) {
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        json::Json body = valid_body(row);
        body["state"] = "forged";
        body["app"] = 1;
        body["LIMIT"] = "x";
        EXPECT_EQ(send(row, body), text_answer(row.name));
        if (!row.keys.empty()) continue;
        for (const char* other : {"{}", "[]", "\"x\"", "null", "0"})
            EXPECT_EQ(send(row, json::parse_strict(other).value()), text_answer(row.name)) << other;
    }
}

TEST_F(DispatchAllRows, SyncRowsAnswerOnTheCallingThreadBeforeReturningAndAsyncRowsFromATask) {
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        for (const bool decodes : {true, false}) {
            const json::Json body = decodes ? valid_body(row) : json::Json::array();
            if (!decodes && row.keys.empty()) continue;
            const auto d = deliver(row.name, body, std::nullopt, &all_);
            ASSERT_TRUE(d.handled);
            ASSERT_EQ(d.repliers.size(), 1u);
            if (row.runs == Runs::sync) {
                EXPECT_TRUE(d.answered_before_return);
                EXPECT_EQ(d.repliers[0], d.caller);
            } else {
                // Decoding errors of an async row, too, come from its task.
                EXPECT_NE(d.repliers[0], d.caller);
            }
        }
    }
}

// An async row whose thread cannot be made is answered at once with the reason, and its command
// does not run.
TEST_F(DispatchAllRows, AnAsyncRowWhoseThreadCannotBeMadeIsAnsweredAtOnceAndDoesNotRun) {
    pelto::testing::RefusingThreads threads;
    threads.refuse->store(true);
    adjust_parts_ = [&threads](app::AppParts& parts) { parts.start_thread = threads.starter(); };
    use_config(config_);
    const std::string reason = pelto::testing::RefusingThreads::refusal().what();
    std::vector<std::string> lines;
    for (const CommandRow& row : command_table()) {
        if (row.runs != Runs::async) continue;
        SCOPED_TRACE(std::string(row.name));
        const Delivery d = deliver(row.name, valid_body(row), std::nullopt, &all_);
        EXPECT_TRUE(d.answered_before_return);
        ASSERT_EQ(d.answers.size(), 1u);
        EXPECT_EQ(d.answers[0], error(fmt::format("Failed to start command {}: {}", row.name, reason)));
        lines.push_back(fmt::format("❌ Command {} failed: {}", row.name, reason));
    }
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(ran().empty());
    EXPECT_EQ(log_.err(), lines);
}

TEST_F(DispatchAllRows, UnboundRowsAndUnknownNamesAreLeftToTheShell) {
    Bindings none;
    for (const std::string_view name : {"get_platform_info", "start_tracking", "nope", ""}) {
        const auto d = deliver(name, json::Json::object(), std::nullopt, &none);
        EXPECT_FALSE(d.handled) << name;
        EXPECT_TRUE(d.answers.empty()) << name;
    }
    EXPECT_THROW(none.bind("no_such_command", [](const Call&) { return Answer::null(); }), std::logic_error);
    none.bind("get_platform_info", [](const Call&) { return Answer::null(); });
    EXPECT_THROW(none.bind("get_platform_info", [](const Call&) { return Answer::null(); }), std::logic_error);
}

TEST(Dispatcher, CannotBeMadeWithoutTheState) {
    EXPECT_THROW(make_dispatcher(nullptr), std::invalid_argument);
    EXPECT_THROW(make_dispatcher(nullptr, Bindings()), std::invalid_argument);
}

TEST_F(CommandTest, AThrowingCommandIsAnsweredOnceWithItsTextAndOneErrorLine) {
    Bindings throwing;
    throwing.bind("get_platform_info", [](const Call&) -> Result<Answer> { throw std::runtime_error("boom"); });
    throwing.bind("get_db_stats", [](const Call&) -> Result<Answer> { throw 42; });
    // A command asking for a key its row does not declare is a fault of the command, answered too.
    throwing.bind("get_recent_activities", [](const Call& c) { return Answer::text(c.args.text("limit")); });

    auto d = deliver("get_platform_info", {}, std::nullopt, &throwing);
    ASSERT_EQ(d.answers.size(), 1u);
    EXPECT_EQ(d.answers[0], error("boom"));
    d = deliver("get_db_stats", {}, std::nullopt, &throwing);
    ASSERT_EQ(d.answers.size(), 1u);
    EXPECT_EQ(d.answers[0], error("unknown error"));
    d = deliver("get_recent_activities", {{"limit", 1}}, std::nullopt, &throwing);
    ASSERT_EQ(d.answers.size(), 1u);
    EXPECT_EQ(d.answers[0], error("the command reads an undeclared argument `limit`"));
    EXPECT_EQ(log_.err(),
              (std::vector<std::string>{
                  "❌ Command get_platform_info failed: boom",
                  "❌ Command get_db_stats failed: unknown error",
                  "❌ Command get_recent_activities failed: the command reads an undeclared argument `limit`",
              }));
    EXPECT_TRUE(log_.out().empty());
}

TEST_F(CommandTest, TheEndOfTheProcessWaitsForACommandStillRunningWithinItsBound) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Bindings slow;
    slow.bind("get_tracking_health", [released](const Call&) {
        released.wait();
        return Answer::text("done");
    });
    const shell::CommandHandler dispatch = make_dispatcher(state_, slow);
    std::promise<Result<std::string>> answer;
    shell::Invocation call{.command = "get_tracking_health",
                           .args = json::Json::object(),
                           .reply = [&answer](Result<std::string> r) { answer.set_value(std::move(r)); }};
    ASSERT_TRUE(dispatch(call));

    EXPECT_FALSE(state_->end_loops(std::chrono::milliseconds(0))) << "the command is still running";
    release.set_value();
    EXPECT_TRUE(state_->end_loops(std::chrono::seconds(30)));
    EXPECT_EQ(state_->tasks.alive(), 0u);
    EXPECT_EQ(state_->tasks.unjoined(), 0u) << "its thread is joined, not left behind";
    EXPECT_EQ(answer.get_future().get().value(), "\"done\"");
}

// Through the shell, as the page reaches the dispatcher.
class ThroughTheShell : public CommandTest {
protected:
    ThroughTheShell() {
        auto shell = shell::HeadlessShell::create();
        if (!shell) throw std::runtime_error(shell.error().message);
        shell_ = std::move(*shell);
        shell_->invoke_handler(make_dispatcher(state_));
    }
    Outcome invoke(const std::string& name, const json::Json& args) {
        std::vector<Outcome> got;
        shell_->invoke(name, args, [&](Result<std::string> r) {
            got.push_back(r ? Outcome{true, *r} : Outcome{false, r.error().message});
        });
        EXPECT_EQ(got.size(), 1u) << name;
        return got.empty() ? error("<no answer>") : got[0];
    }
    std::unique_ptr<shell::HeadlessShell> shell_;
};

TEST_F(ThroughTheShell, OnlyTheExactNameIsServedAndOtherNamesAreNotFoundAsSent) {
    const Outcome platform = text_answer(fmt::format("Linux - {} v{}", config_.app.name, config_.app.version));
    EXPECT_EQ(invoke("get_platform_info", json::Json::object()), platform);
    EXPECT_EQ(invoke("get_platform_info", json::Json::object()), platform);  // the same every time
    for (const std::string name : {"Get_platform_info", "get_platform_info ", "get_platform_inf", "",
                                   "plugin:get_platform_info", "get_platform_info\n"})
        EXPECT_EQ(invoke(name, json::Json::object()), error("Command " + name + " not found")) << name;
}

TEST_F(ThroughTheShell, TheLimitExampleIsRefusedByteForByte) {
    EXPECT_EQ(invoke("get_recent_activities", json::Json::object()),
              error("invalid args `limit` for command `get_recent_activities`: command get_recent_activities missing "
                    "required key limit"));
    EXPECT_EQ(invoke("get_recent_activities", {{"Limit", 10}}),
              error("invalid args `limit` for command `get_recent_activities`: command get_recent_activities missing "
                    "required key limit"));
    EXPECT_EQ(invoke("get_recent_activities", {{"limit", 10000}}), answer("[]"));
    EXPECT_EQ(invoke("set_idle_threshold", {{"seconds", -5}}),
              error("invalid args `seconds` for command `set_idle_threshold`: invalid value: integer `-5`, expected "
                    "u64"));
    EXPECT_EQ(invoke("set_app_category", json::Json::object()),
              error("invalid args `appName` for command `set_app_category`: command set_app_category missing required "
                    "key appName"));
    EXPECT_EQ(invoke("set_app_category", {{"appName", "Code"}}),
              error("invalid args `category` for command `set_app_category`: command set_app_category missing "
                    "required key category"));
    EXPECT_EQ(setting("idle_threshold_seconds"), std::nullopt);
}

TEST_F(ThroughTheShell, ABytesBodyReachesTheDispatcherAsBytes) {
    std::vector<Outcome> got;
    shell_->invoke_bytes("get_recent_activities", {1, 2, 3}, [&](Result<std::string> r) {
        got.push_back(r ? Outcome{true, *r} : Outcome{false, r.error().message});
    });
    EXPECT_EQ(got, std::vector<Outcome>{error("invalid args `limit` for command `get_recent_activities`: command "
                                              "get_recent_activities expected a value for key limit but the IPC call "
                                              "used a bytes payload")});
}

}  // namespace
}  // namespace pelto::commands::testing
