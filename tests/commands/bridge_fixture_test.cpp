// Checks every recorded answer in tests/fixtures/bridge/ against the real command: the file's
// declared set-up is made in a real store, configuration and (where asked) loopback fakes of the
// portal and Supabase, the command goes through the dispatcher, and the answer must equal the
// recorded one exactly, or (for answers that depend on the clock or the file size) have the same
// keys, in the same order, with the same JSON types. The web UI's fake bridge answers from the
// same files, so it cannot drift from the native side. The file format and the set-up keys are
// described in tests/fixtures/bridge/README.md; adding a fixture means adding a file there.
//
// PELTO_RECORD_BRIDGE_FIXTURES=1 writes the real answers into the files instead of comparing.
#include "commands/command_fixture.h"
#include "core/env.h"
#include "core/json.h"
#include "core/time_text.h"
#include "credentials/credentials.h"
#include "support/fakes/fake_server.h"
#include "support/seed_store/seed_store.h"
#include "support/store_access.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace pelto::commands {
namespace {

namespace fs = std::filesystem;
using json::OrderedJson;

std::string source_dir() {
    return env::read("PELTO_SOURCE_DIR", env::Absent::unset_or_empty).value_or(".");
}

fs::path fixture_dir() {
    return fs::path(source_dir()) / "tests" / "fixtures" / "bridge";
}

// Every recorded answer: the .json files directly in the folder (activity fixtures live in a
// sub-folder and are not answers).
std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fixture_dir(), ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A string that holds a JSON object or array is compared by its content.
const OrderedJson* inner_json(const OrderedJson& v, OrderedJson& storage) {
    if (!v.is_string()) return nullptr;
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty() || (s.front() != '{' && s.front() != '[')) return nullptr;
    storage = OrderedJson::parse(s, nullptr, false);
    return storage.is_discarded() ? nullptr : &storage;
}

std::string kind(const OrderedJson& v) {
    if (v.is_number_integer()) return "integer";
    return v.type_name();
}

// Same keys in the same order and the same JSON types, recursively; lists compare their items
// pairwise and must be as long.
void expect_same_shape(const OrderedJson& actual, const OrderedJson& expected, const std::string& where) {
    OrderedJson a_inner;
    OrderedJson e_inner;
    const OrderedJson* a = inner_json(actual, a_inner);
    const OrderedJson* e = inner_json(expected, e_inner);
    if (a != nullptr && e != nullptr) {
        expect_same_shape(*a, *e, where + "<text>");
        return;
    }
    ASSERT_EQ(kind(actual), kind(expected)) << "at " << where << ": " << actual.dump() << " vs " << expected.dump();
    if (actual.is_object()) {
        std::vector<std::string> ak;
        std::vector<std::string> ek;
        for (const auto& [k, _] : actual.items()) ak.push_back(k);
        for (const auto& [k, _] : expected.items()) ek.push_back(k);
        ASSERT_EQ(ak, ek) << "keys at " << where;
        for (const auto& [k, v] : expected.items()) expect_same_shape(actual.at(k), v, where + "." + k);
    } else if (actual.is_array()) {
        ASSERT_EQ(actual.size(), expected.size()) << "length at " << where;
        for (size_t i = 0; i < actual.size(); ++i) {
            expect_same_shape(actual[i], expected[i], fmt::format("{}[{}]", where, i));
        }
    }
}

platform::Access access_named(const std::string& name) {
    if (name == "granted") return platform::Access::granted;
    if (name == "not_granted") return platform::Access::not_granted;
    if (name == "not_available") return platform::Access::not_available;
    throw std::runtime_error("access must be granted, not_granted or not_available, not " + name);
}

// Scripts a fake server from [{"method", "path", "status", "body", "headers"}]; a body that is not
// a string is sent as its compact JSON text.
void script_server(pelto::testing::FakeServer& server, const OrderedJson& routes) {
    for (const OrderedJson& route : routes) {
        pelto::testing::ScriptedReply reply;
        reply.status = route.value("status", 200);
        const OrderedJson body = route.value("body", OrderedJson(""));
        reply.body = body.is_string() ? body.get<std::string>() : body.dump();
        const OrderedJson headers = route.value("headers", OrderedJson::object());
        for (const auto& [name, value] : headers.items()) {
            reply.headers.emplace_back(name, value.get<std::string>());
        }
        server.on(route.at("method").get<std::string>(), route.at("path").get<std::string>(), std::move(reply));
    }
}

class BridgeFixtureTest : public commands::testing::CommandTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Makes the file's set-up: everything that shapes the state first (one rebuild of the state),
    // then what goes into the store and onto the clock.
    void make_setup(const OrderedJson& setup);

    // Inserts {"table": [{"column": value, ...}, ...]} with bound values; identifiers are quoted.
    void insert_rows(const OrderedJson& tables);

    // An error text with what changes from run to run written as placeholders: the unreachable
    // portal's port as "{port}" and the time a connection attempt took as "{ms}".
    std::string with_placeholders(std::string text) const;

private:
    std::optional<pelto::testing::EnvGuard> setup_env_;
    std::unique_ptr<pelto::testing::FakePortal> portal_;
    std::unique_ptr<pelto::testing::FakeSupabase> supabase_;
    std::optional<std::string> unreachable_port_;
};

// The keys a set-up may hold; a key outside this list fails the file, so a misspelt key never
// quietly leaves out the set-up it meant.
const std::vector<std::string> kSetupKeys = {"config",   "zone",          "day",           "activities", "now",
                                             "tracking", "window_access", "screen_access", "portal",     "supabase",
                                             "rows",     "credentials",   "screen_error"};

void BridgeFixtureTest::make_setup(const OrderedJson& setup) {
    for (const auto& [key, _] : setup.items()) {
        ASSERT_NE(std::find(kSetupKeys.begin(), kSetupKeys.end(), key), kSetupKeys.end())
            << "unknown set-up key \"" << key << "\"";
    }

    config::Config config = config::Config::defaults();
    const std::string config_name = setup.value("config", std::string("normal"));
    ASSERT_TRUE(config_name == "normal" || config_name == "demo") << "config " << config_name;
    if (config_name == "demo") config.app.environment = "demo";

    std::map<std::string, std::optional<std::string>> env;
    if (setup.contains("zone")) env["TZ"] = setup.at("zone").get<std::string>();
    if (setup.contains("window_access")) {
        window_access_ = {access_named(setup.at("window_access").get<std::string>()), "set by the fixture"};
    }
    if (setup.contains("screen_access")) {
        screen_access_ = {access_named(setup.at("screen_access").get<std::string>()), "set by the fixture"};
    }
    if (setup.contains("portal") && setup.at("portal").is_string()) {
        // "unreachable": nothing listens at the portal's address, so the client's own network error
        // comes back.
        ASSERT_EQ(setup.at("portal").get<std::string>(), "unreachable");
        unreachable_port_ = std::to_string(pelto::testing::unused_loopback_port());
        env["PORTAL_URL"] = "http://127.0.0.1:" + *unreachable_port_;
    } else if (setup.contains("portal")) {
        portal_ = std::make_unique<pelto::testing::FakePortal>();
        script_server(*portal_, setup.at("portal"));
        env["PORTAL_URL"] = portal_->url();
    }
    if (setup.contains("supabase")) {
        supabase_ = std::make_unique<pelto::testing::FakeSupabase>();
        script_server(*supabase_, setup.at("supabase"));
        adjust_parts_ = [url = supabase_->url()](app::AppParts& parts) {
            parts.supabase = supabase::SupabaseClient(url, "anon");
        };
    }
    setup_env_.emplace(env);
    use_config(config);

    if (setup.contains("screen_error")) screen_.set_error(setup.at("screen_error").get<std::string>());
    if (setup.contains("credentials")) {
        // The stored account as the credentials file holds it, in the temporary home folder.
        const auto path = credentials::get_credentials_path();
        ASSERT_TRUE(path.has_value()) << path.error().message;
        std::ofstream(*path) << setup.at("credentials").dump();
    }

    if (setup.contains("now")) {
        auto now = time_text::parse_rfc3339(setup.at("now").get<std::string>());
        ASSERT_TRUE(now.has_value()) << "now: " << now.error().message;
        clock_->set_utc(*now);
    }
    if (setup.contains("tracking")) {
        // The tracking flag and the last heartbeat as a running (or stopped) loop leaves them; no
        // loop runs, so the answer cannot move under the test.
        const OrderedJson& tracking = setup.at("tracking");
        state().is_tracking->set(tracking.value("running", false));
        state().last_heartbeat->set(clock_->now_utc() - std::chrono::seconds(tracking.value("heartbeat_age", 0)));
    }
    if (setup.contains("activities")) {
        ASSERT_TRUE(setup.contains("day") && setup.contains("zone")) << "activities need \"day\" and \"zone\"";
        const fs::path activities = fixture_dir() / setup.at("activities").get<std::string>();
        auto seeded =
            pelto::testing::seed_fixture(store(), source_dir(), activities.string(),
                                         {setup.at("day").get<std::string>(), setup.at("zone").get<std::string>()});
        ASSERT_TRUE(seeded.has_value()) << seeded.error().message;
    }
    if (setup.contains("rows")) insert_rows(setup.at("rows"));
}

std::string BridgeFixtureTest::with_placeholders(std::string text) const {
    if (!unreachable_port_) return text;
    text = std::regex_replace(text, std::regex("after [0-9]+ ms"), "after {ms} ms");
    return std::regex_replace(text, std::regex("\\b" + *unreachable_port_ + "\\b"), "{port}");
}

db::sql::Bytes hex_bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("blob_hex needs an even number of digits: " + hex);
    db::sql::Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string quoted_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

void BridgeFixtureTest::insert_rows(const OrderedJson& tables) {
    for (const auto& [table, rows] : tables.items()) {
        for (const OrderedJson& row : rows) {
            std::vector<std::string> columns;
            std::vector<OrderedJson> values;
            for (const auto& [column, value] : row.items()) {
                columns.push_back(quoted_identifier(column));
                values.push_back(value);
            }
            std::string marks;
            for (size_t i = 0; i < columns.size(); ++i) marks += i == 0 ? "?" : ",?";
            std::string names;
            for (const std::string& c : columns) names += (names.empty() ? "" : ",") + c;
            const std::string sql =
                fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted_identifier(table), names, marks);

            auto done = state().db->with([&](db::Database& db) -> Status {
                auto stmt = PELTO_TRY(connection_of(db).prepare(sql));
                std::vector<std::string> texts;  // the bound views point into these
                texts.reserve(values.size());
                std::vector<db::sql::Bytes> blobs;
                blobs.reserve(values.size());
                for (size_t i = 0; i < values.size(); ++i) {
                    const OrderedJson& v = values[i];
                    db::sql::Value bound;
                    if (v.is_object() && v.size() == 1 && v.contains("blob_hex")) {
                        blobs.push_back(hex_bytes(v.at("blob_hex").get<std::string>()));
                        bound = db::sql::Blob(blobs.back());
                    } else if (v.is_boolean()) {
                        bound = int64_t{v.get<bool>() ? 1 : 0};
                    } else if (v.is_number_integer()) {
                        bound = v.get<int64_t>();
                    } else if (v.is_number()) {
                        bound = v.get<double>();
                    } else if (v.is_string()) {
                        texts.push_back(v.get<std::string>());
                        bound = std::string_view(texts.back());
                    } else if (!v.is_null()) {
                        texts.push_back(v.dump());  // objects and lists are stored as their JSON text
                        bound = std::string_view(texts.back());
                    }
                    PELTO_TRY_STATUS(stmt.bind(static_cast<int>(i + 1), bound));
                }
                return stmt.run();
            });
            ASSERT_TRUE(done) << sql << " " << row.dump() << ": " << done.error().message;
        }
    }
}

TEST_P(BridgeFixtureTest, RealCommandGivesTheRecordedAnswer) {
    const fs::path path = fixture_dir() / (GetParam() + ".json");
    OrderedJson file = OrderedJson::parse(pelto::testing::read_file(path));
    const std::string command = file.at("command").get<std::string>();

    make_setup(file.value("setup", OrderedJson::object()));
    if (HasFatalFailure()) return;

    commands::testing::Outcome got = call(command, file.value("args", OrderedJson::object()).dump());
    if (!got.ok) got.text = with_placeholders(got.text);

    if (env::read("PELTO_RECORD_BRIDGE_FIXTURES", env::Absent::unset) == "1") {
        file["answer"] = got.ok ? OrderedJson{{"ok", true}, {"value", OrderedJson::parse(got.text)}}
                                : OrderedJson{{"ok", false}, {"error", got.text}};
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.dump(2) << "\n";
        GTEST_SKIP() << "recorded " << path;
    }

    const OrderedJson& answer = file.at("answer");
    ASSERT_EQ(got.ok, answer.at("ok").get<bool>()) << got.text;
    if (!got.ok) {
        EXPECT_EQ(got.text, answer.at("error").get<std::string>());
        return;
    }
    const OrderedJson actual = OrderedJson::parse(got.text);
    const std::string match = file.value("match", std::string("exact"));
    if (match == "exact") {
        EXPECT_EQ(actual, answer.at("value")) << "real answer: " << got.text;
    } else {
        ASSERT_EQ(match, "keys_and_types");
        expect_same_shape(actual, answer.at("value"), command);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, BridgeFixtureTest, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// A missing folder would make an empty suite that passes; the fixtures must be there.
TEST(BridgeFixtures, FolderHoldsRecordedAnswers) {
    EXPECT_FALSE(fixture_names().empty()) << fixture_dir();
}

}  // namespace
}  // namespace pelto::commands
