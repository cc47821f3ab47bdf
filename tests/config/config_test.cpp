#include "config/config.h"

#include "core/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace pelto::config {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::write_file;

// A complete, valid file; cases change one thing in it.
Json valid_file(const std::string& name = "From File", const std::string& environment = "staging") {
    Json j = Json::parse(R"({
      "app": {"name": "", "version": "2.3.4", "environment": ""},
      "features": {
        "screenshots": {"enabled": false, "autoEnable": false, "interval_seconds": 120,
                        "compression_quality": 80, "perceptual_hashing": false},
        "ai_analysis": {"enabled": false, "autoEnable": true, "batch_size": 7,
                        "min_screenshots_for_analysis": 3, "check_interval_minutes": 15, "model": "m"},
        "tracking": {"autoStart": false, "idle_threshold_seconds": 240, "save_interval_seconds": 30},
        "sync": {"enabled": false, "interval_minutes": 5, "batch_size": 50},
        "auth": {"required": true}
      },
      "privacy": {"filter_sensitive_content": false, "lock_screen_max_minutes": 10, "excluded_apps": ["A", "B"]},
      "logging": {"level": "debug", "screenshot_capture": true, "ai_analysis": true, "sync": true,
                  "tracking": true, "performance": true}
    })");
    j["app"]["name"] = name;
    j["app"]["environment"] = environment;
    return j;
}

TEST(ConfigParse, ReadsEveryKey) {
    const Config c = Config::parse(valid_file().dump()).value();
    EXPECT_EQ(c.app, (AppConfig{"From File", "2.3.4", "staging"}));
    EXPECT_EQ(c.features.screenshots, (ScreenshotsConfig{false, false, 120, 80, false}));
    EXPECT_EQ(c.features.ai_analysis, (AIAnalysisConfig{false, true, 7, 3, 15, "m"}));
    EXPECT_EQ(c.features.tracking, (TrackingConfig{false, 240, 30}));
    EXPECT_EQ(c.features.sync, (SyncConfig{false, 5, 50}));
    EXPECT_TRUE(c.features.auth.required);
    EXPECT_EQ(c.privacy, (PrivacyConfig{false, 10, {"A", "B"}}));
    EXPECT_EQ(c.logging, (LoggingConfig{"debug", true, true, true, true, true}));
}

TEST(ConfigParse, AcceptedVariants) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::function<void(const Config&)> check;
    };
    const std::vector<Case> cases = {
        {"no auth section: sign-in not required", [](Json& j) { j["features"].erase("auth"); },
         [](const Config& c) { EXPECT_FALSE(c.features.auth.required); }},
        {"empty auth section: required", [](Json& j) { j["features"]["auth"] = Json::object(); },
         [](const Config& c) { EXPECT_TRUE(c.features.auth.required); }},
        {"auth required false", [](Json& j) { j["features"]["auth"]["required"] = false; },
         [](const Config& c) { EXPECT_FALSE(c.features.auth.required); }},
        {"-1 ai batch size", [](Json& j) { j["features"]["ai_analysis"]["batch_size"] = -1; },
         [](const Config& c) { EXPECT_EQ(c.features.ai_analysis.batch_size, -1); }},
        {"quality 255", [](Json& j) { j["features"]["screenshots"]["compression_quality"] = 255; },
         [](const Config& c) { EXPECT_EQ(c.features.screenshots.compression_quality, 255); }},
        {"largest u64 interval", [](Json& j) { j["features"]["screenshots"]["interval_seconds"] = UINT64_MAX; },
         [](const Config& c) { EXPECT_EQ(c.features.screenshots.interval_seconds, UINT64_MAX); }},
        {"unknown keys and sections ignored",
         [](Json& j) {
             j["extra"] = {{"x", 1}};
             j["app"]["build"] = "nightly";
             j["features"]["video"] = {{"enabled", true}};
         },
         [](const Config& c) { EXPECT_EQ(c.app.name, "From File"); }},
        {"empty excluded apps", [](Json& j) { j["privacy"]["excluded_apps"] = Json::array(); },
         [](const Config& c) { EXPECT_TRUE(c.privacy.excluded_apps.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = valid_file();
        c.change(j);
        const auto parsed = Config::parse(j.dump());
        ASSERT_TRUE(parsed) << parsed.error().message;
        c.check(*parsed);
    }
}

TEST(ConfigParse, RejectedFiles) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string error;  // a phrase of the error text
    };
    const std::vector<Case> cases = {
        {"missing logging.performance", [](Json& j) { j["logging"].erase("performance"); },
         "missing field `performance`"},
        {"missing section", [](Json& j) { j.erase("privacy"); }, "missing field `privacy`"},
        {"missing sync.enabled", [](Json& j) { j["features"]["sync"].erase("enabled"); }, "missing field `enabled`"},
        {"missing camel-case key", [](Json& j) { j["features"]["tracking"].erase("autoStart"); },
         "missing field `autoStart`"},
        {"-1 sync batch size", [](Json& j) { j["features"]["sync"]["batch_size"] = -1; },
         "invalid value: integer `-1`"},
        {"quality 256", [](Json& j) { j["features"]["screenshots"]["compression_quality"] = 256; },
         "invalid value: integer `256`"},
        {"integer as 60.0", [](Json& j) { j["features"]["screenshots"]["interval_seconds"] = 60.0; },
         "invalid type: floating point `60.0`"},
        {"ai batch size beyond i32", [](Json& j) { j["features"]["ai_analysis"]["batch_size"] = 2147483648LL; },
         "invalid value"},
        {"string for boolean", [](Json& j) { j["features"]["sync"]["enabled"] = "true"; }, "invalid type: string"},
        {"app not an object", [](Json& j) { j["app"] = "x"; }, "expected struct AppConfig"},
        {"features not an object", [](Json& j) { j["features"] = 1; }, "expected struct FeaturesConfig"},
        {"screenshots not an object", [](Json& j) { j["features"]["screenshots"] = nullptr; },
         "expected struct ScreenshotsConfig"},
        {"ai_analysis not an object", [](Json& j) { j["features"]["ai_analysis"] = Json::array(); },
         "expected struct AIAnalysisConfig"},
        {"tracking not an object", [](Json& j) { j["features"]["tracking"] = true; }, "expected struct TrackingConfig"},
        {"sync not an object", [](Json& j) { j["features"]["sync"] = 2; }, "expected struct SyncConfig"},
        {"auth not an object", [](Json& j) { j["features"]["auth"] = true; }, "expected struct AuthConfig"},
        {"privacy not an object", [](Json& j) { j["privacy"] = Json::array(); }, "expected struct PrivacyConfig"},
        {"logging not an object", [](Json& j) { j["logging"] = "info"; }, "expected struct LoggingConfig"},
        {"whole file not an object", [](Json& j) { j = Json::array({1}); }, "expected struct Config"},
        {"excluded app not a string",
         [](Json& j) {
             j["privacy"]["excluded_apps"] = {"A", 1};
         },
         "invalid type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = valid_file();
        c.change(j);
        const auto parsed = Config::parse(j.dump());
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;
    }
}

// A person editing the file is told where to look: the line and column of the value of the wrong
// type, or of the closing brace of the object that lacks a key.
TEST(ConfigParse, FieldErrorsNameTheirPlace) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string error;
        std::string place_ends_with;  // the text whose last byte is the place
    };
    const std::vector<Case> cases = {
        {"wrong type", [](Json& j) { j["features"]["sync"]["batch_size"] = "fifty"; },
         R"(invalid type: string "fifty", expected u64)", R"("fifty")"},
        {"section of the wrong type", [](Json& j) { j["privacy"] = 7; },
         "invalid type: integer `7`, expected struct PrivacyConfig", R"("privacy": 7)"},
        {"missing key", [](Json& j) { j["logging"].erase("performance"); }, "missing field `performance`",
         "\"tracking\": true\n  }"},
        {"excluded app not a string",
         [](Json& j) {
             j["privacy"]["excluded_apps"] = {"A", 1};
         },
         "invalid type: integer `1`, expected a string", "\"A\",\n      1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = valid_file();
        c.change(j);
        const std::string text = j.dump(2);
        const size_t end = text.find(c.place_ends_with) + c.place_ends_with.size() - 1;
        ASSERT_LT(end, text.size());
        const size_t line_start = text.rfind('\n', end) + 1;  // npos + 1 is 0 on the first line
        const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n') + 1;
        const auto parsed = Config::parse(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, fmt::format("{} at line {} column {}", c.error, line, end - line_start + 1));
    }
}

TEST(ConfigParse, RejectedTexts) {
    const std::string valid = valid_file().dump();
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"app": {"name": "a", "name": "b"}})", "duplicate field `name` at line 1 column 28"},
        {valid.substr(0, valid.size() - 1), "parse error"},
        {valid + " {}", "parse error"},
        {"", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto parsed = Config::parse(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;
    }
    EXPECT_TRUE(Config::parse(valid + " \n\t ")) << "trailing white space is fine";
}

TEST(ConfigDefaults, BuiltInValues) {
    const Config c = Config::defaults();
    EXPECT_EQ(c.app, (AppConfig{"Pelto Desktop", "0.1.0", "production"}));
    EXPECT_EQ(c.features.screenshots, (ScreenshotsConfig{true, true, 60, 95, true}));
    EXPECT_EQ(c.features.ai_analysis, (AIAnalysisConfig{true, true, 10, 5, 30, "gemini-2.0-flash-exp"}));
    EXPECT_EQ(c.features.tracking, (TrackingConfig{true, 300, 60}));
    EXPECT_EQ(c.features.sync, (SyncConfig{true, 2, 100}));
    EXPECT_TRUE(c.features.auth.required);
    EXPECT_EQ(c.privacy, (PrivacyConfig{true, 60, {"1Password", "LastPass", "Bitwarden"}}));
    EXPECT_EQ(c.logging, (LoggingConfig{"info", false, false, false, false, false}));
    EXPECT_FALSE(c.is_demo());
}

TEST(ConfigDemo, OnlyTheExactWordIsDemo) {
    for (const auto& [environment, demo] : std::vector<std::pair<std::string, bool>>{{"demo", true},
                                                                                     {"Demo", false},
                                                                                     {"DEMO", false},
                                                                                     {" demo", false},
                                                                                     {"demo ", false},
                                                                                     {"production", false}}) {
        SCOPED_TRACE(environment);
        Config c = Config::defaults();
        c.app.environment = environment;
        EXPECT_EQ(c.is_demo(), demo);
    }
}

// A working folder three levels down, so that every fixed candidate has a place of its own, and
// an executable whose "../Resources" may hold the bundled file.
class ConfigSearchTest : public ::testing::Test {
protected:
    testing::TempDir root;
    fs::path work = root / "top/mid/work";
    fs::path exe = root / "App/bin/pelto";
    fs::path resources = root / "App/Resources";

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(exe.parent_path());
    }
    // The file whose app.name is `name`, at `relative` to the working folder.
    void put(const fs::path& relative, const std::string& name, const std::string& environment = "staging") {
        write_file(work / relative, valid_file(name, environment).dump());
    }
    Result<Config> load(testing::LogCapture& log) {
        testing::CwdGuard cwd(work);
        log.clear();
        return Config::load({fs::current_path(), exe});
    }
};

TEST_F(ConfigSearchTest, NoFileGivesBuiltInValuesAndPrintsTheSearch) {
    testing::LogCapture log;
    const auto got = load(log);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Config::defaults());
    EXPECT_EQ(log.all(), (std::vector<std::string>{
                             "out: 📁 Current working directory: \"" + fs::canonical(work).string() + "\"",
                             "out: 🔍 Searching for config files...",
                             "out:   ❌ - pelto.config.json",
                             "out:   ❌ - ../pelto.config.json",
                             "out:   ❌ - ../../pelto.config.json",
                             "out:   ❌ - pelto.config.demo.json",
                             "out:   ❌ - ../pelto.config.demo.json",
                             "out: ⚠️  No config file found, using default production config",
                         }));
}

TEST_F(ConfigSearchTest, LoadedFilePrintsEveryLineInOrder) {
    fs::create_directories(resources);
    put("../pelto.config.json", "Mid", "demo");
    put("pelto.config.demo.json", "Demo file");
    testing::LogCapture log;
    const auto got = load(log);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->app.name, "Mid");
    const std::string res = fs::canonical(resources).string();
    EXPECT_EQ(log.all(), (std::vector<std::string>{
                             "out: 📁 Current working directory: \"" + fs::canonical(work).string() + "\"",
                             "out: 📦 App resources directory: \"" + res + "\"",
                             "out: 🔍 Searching for config files...",
                             "out:   ❌ - " + res + "/pelto.config.json",
                             "out:   ❌ - pelto.config.json",
                             "out:   ✅ - ../pelto.config.json",
                             "out:   ❌ - ../../pelto.config.json",
                             "out:   ✅ - pelto.config.demo.json",
                             "out:   ❌ - ../pelto.config.demo.json",
                             "out: 📄 Loading config from: ../pelto.config.json",
                             "out: ✅ Config loaded: Mid (demo)",
                             "out: 🎬 RUNNING IN DEMO MODE",
                         }));
}

TEST_F(ConfigSearchTest, FirstExistingCandidateWins) {
    struct Case {
        const char* name;
        std::vector<std::string> present;  // relative to the working folder; "R" = the bundled file
        std::string chosen;                // the app.name of the chosen file
    };
    const std::vector<Case> cases = {
        {"bundle before everything", {"R", "pelto.config.json"}, "R"},
        {"working folder",
         {"pelto.config.json", "../pelto.config.json", "pelto.config.demo.json"},
         "pelto.config.json"},
        {"parent", {"../pelto.config.json", "../../pelto.config.json"}, "../pelto.config.json"},
        {"grandparent before demo", {"../../pelto.config.json", "pelto.config.demo.json"}, "../../pelto.config.json"},
        {"demo file", {"pelto.config.demo.json", "../pelto.config.demo.json"}, "pelto.config.demo.json"},
        {"parent's demo file", {"../pelto.config.demo.json"}, "../pelto.config.demo.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "top");
        fs::remove_all(root / "App/Resources");
        fs::create_directories(work);
        for (const auto& p : c.present) {
            if (p == "R") {
                fs::create_directories(resources);
                write_file(resources / "pelto.config.json", valid_file("R").dump());
            } else {
                put(p, p);
            }
        }
        testing::LogCapture log;
        const auto got = load(log);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->app.name, c.chosen);
    }
}

TEST_F(ConfigSearchTest, ChosenFileThatFailsStopsTheSearch) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"broken file before a valid one",
         [&] {
             write_file(work / "pelto.config.json", "{ not json");
             put("../pelto.config.json", "Valid");
         },
         "parse error"},
        {"a folder named pelto.config.json",
         [&] {
             fs::create_directory(work / "pelto.config.json");
             put("pelto.config.demo.json", "Valid");
         },
         "Is a directory (os error 21)"},
        {"bytes that are not UTF-8", [&] { write_file(work / "pelto.config.json", "{\"app\": \"caf\xE9\"}"); },
         "stream did not contain valid UTF-8"},
        {"a key missing",
         [&] {
             Json j = valid_file();
             j["logging"].erase("performance");
             write_file(work / "../pelto.config.json", j.dump());
             put("pelto.config.demo.json", "Valid");
         },
         "missing field `performance`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "top");
        fs::create_directories(work);
        c.arrange();
        testing::LogCapture log;
        const auto got = load(log);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
        // Nothing is printed after the "Loading" line.
        ASSERT_FALSE(log.all().empty());
        EXPECT_EQ(log.all().back().rfind("out: 📄 Loading config from: ", 0), 0u) << log.all().back();
    }
}

TEST_F(ConfigSearchTest, ModeLineFollowsTheExactEnvironment) {
    for (const auto& [environment, line] : std::vector<std::pair<std::string, std::string>>{
             {"demo", "🎬 RUNNING IN DEMO MODE"},
             {"Demo", "🔧 RUNNING IN DEVELOPMENT MODE"},
             {"DEMO", "🔧 RUNNING IN DEVELOPMENT MODE"},
             {"production", "🔧 RUNNING IN DEVELOPMENT MODE"},
         }) {
        SCOPED_TRACE(environment);
        put("pelto.config.json", "Named", environment);
        testing::LogCapture log;
        const auto got = load(log);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->is_demo(), environment == "demo");
        const auto out = log.out();
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[out.size() - 2], "✅ Config loaded: Named (" + environment + ")");
        EXPECT_EQ(out.back(), line);
    }
}

TEST_F(ConfigSearchTest, BundleCandidateNeedsAnExistingResourcesFolder) {
    struct Case {
        const char* name;
        std::optional<fs::path> executable;
        bool make_resources;
    };
    const std::vector<Case> cases = {
        {"no executable path", std::nullopt, true},
        {"no Resources folder", exe, false},
        {"executable at the root", fs::path("/pelto"), false},
        {"bare file name", fs::path("pelto"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(resources);
        if (c.make_resources) fs::create_directories(resources);
        testing::CwdGuard cwd(work);
        testing::LogCapture log;
        ASSERT_TRUE(Config::load({fs::current_path(), c.executable}));
        for (const auto& line : log.out()) EXPECT_EQ(line.find("Resources"), std::string::npos) << line;
        EXPECT_EQ(log.out().size(), 8u);
    }
}

TEST_F(ConfigSearchTest, ResourcesPathIsResolvedThroughSymbolicLinks) {
    fs::create_directories(root / "real/Resources");
    fs::create_directory_symlink(root / "real/Resources", resources);
    write_file(root / "real/Resources/pelto.config.json", valid_file("Bundled").dump());
    testing::LogCapture log;
    const auto got = load(log);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->app.name, "Bundled");
    const std::string real = fs::canonical(root / "real/Resources").string();
    EXPECT_EQ(log.out().at(1), "📦 App resources directory: \"" + real + "\"");
    EXPECT_EQ(log.out().at(3), "  ✅ - " + real + "/pelto.config.json");
}

TEST(ConfigLoad, WorkingFolderShownQuotedOrEmpty) {
    testing::TempDir dir;
    const fs::path odd = dir / "a \"b\\c\"\td";
    fs::create_directory(odd);
    testing::CwdGuard cwd(odd);
    testing::LogCapture log;
    ASSERT_TRUE(Config::load({fs::current_path(), std::nullopt}));
    const std::string expected_dir = fs::canonical(dir.path()).string() + "/a \\\"b\\\\c\\\"\\td";
    EXPECT_EQ(log.out().front(), "📁 Current working directory: \"" + expected_dir + "\"");

    log.clear();
    ASSERT_TRUE(Config::load({std::nullopt, std::nullopt}));
    EXPECT_EQ(log.out().front(), "📁 Current working directory: \"\"");
}

TEST(ConfigLoad, DefaultPlacesAreTheProcessOnes) {
    testing::TempDir dir;
    fs::create_directories(dir / "w");
    write_file(dir / "w/pelto.config.json", valid_file("Here").dump());
    testing::CwdGuard cwd(dir / "w");
    testing::LogCapture log;
    EXPECT_EQ(Config::load().value().app.name, "Here");
    EXPECT_EQ(log.out().front(), "📁 Current working directory: \"" + fs::canonical(dir / "w").string() + "\"");
}

}  // namespace
}  // namespace pelto::config
