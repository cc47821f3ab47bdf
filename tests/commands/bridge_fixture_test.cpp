// Checks every recorded answer in tests/fixtures/bridge/ against the real command: the fixture's
// set-up is made in a real store and configuration, the command goes through dispatch_command,
// and the answer must equal the recorded one exactly, or (for answers that depend on the clock or
// the file size) have the same keys, in the same order, with the same JSON types. The web UI's
// fake bridge answers from the same files, so it cannot drift from the native side.
//
// Recorded file: {"command", "args", "setup": {"config": "normal" | "demo", "activities":
// "activities/<name>.json", "day", "zone"}, "match": "exact" | "keys_and_types", "answer":
// {"ok": true, "value": ...} | {"ok": false, "error": "..."}}.
// PELTO_RECORD_BRIDGE_FIXTURES=1 writes the real answers into the files instead of comparing.
#include "commands/command_fixture.h"
#include "core/json.h"
#include "support/seed_store/seed_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelto::commands {
namespace {

namespace fs = std::filesystem;
using json::OrderedJson;

std::string source_dir() {
    const char* dir = std::getenv("PELTO_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

fs::path fixture_dir() {
    return fs::path(source_dir()) / "tests" / "fixtures" / "bridge";
}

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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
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

class BridgeFixtureTest : public testing::CommandTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BridgeFixtureTest, RealCommandGivesTheRecordedAnswer) {
    const fs::path path = fixture_dir() / (GetParam() + ".json");
    OrderedJson file = OrderedJson::parse(read_file(path));
    const std::string command = file.at("command").get<std::string>();
    const OrderedJson setup = file.value("setup", OrderedJson::object());

    if (setup.value("config", std::string("normal")) == "demo") {
        config::Config demo = config::Config::defaults();
        demo.app.environment = "demo";
        use_config(demo);
    }
    if (setup.contains("activities")) {
        const fs::path activities = fixture_dir() / setup.at("activities").get<std::string>();
        auto seeded =
            pelto::testing::seed_fixture(store(), source_dir(), activities.string(),
                                         {setup.at("day").get<std::string>(), setup.at("zone").get<std::string>()});
        ASSERT_TRUE(seeded.has_value()) << seeded.error().message;
    }

    const testing::Outcome got = call(command, file.value("args", OrderedJson::object()).dump());

    if (const char* record = std::getenv("PELTO_RECORD_BRIDGE_FIXTURES"); record != nullptr && *record == '1') {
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
