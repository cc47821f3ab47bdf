#include "credentials/credentials.h"

#include "support/test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace pelto::credentials {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kNoSuchFile = "No such file or directory (os error 2)";

// Every test gets its own home folder.
class CredentialsTest : public ::testing::Test {
protected:
    testing::TempDir home;
    testing::EnvGuard env{{{"HOME", home.path().string()}}};
    fs::path file() const { return home / ".pelto_credentials.json"; }
    unsigned mode() const {
        struct stat st {};
        EXPECT_EQ(::stat(file().c_str(), &st), 0);
        return st.st_mode & 0777;
    }
};

const std::string kFullRecord =
    "{\n"
    "  \"api_key\": \"key-1\",\n"
    "  \"access_token\": \"at-1\",\n"
    "  \"refresh_token\": \"rt-1\",\n"
    "  \"user_id\": \"user-1\",\n"
    "  \"user_email\": \"one@example.com\",\n"
    "  \"organization_id\": \"org-1\",\n"
    "  \"organization_name\": \"Org One\"\n"
    "}";

TEST_F(CredentialsTest, PathIsInHomeFolder) {
    EXPECT_EQ(get_credentials_path().value(), home / ".pelto_credentials.json");
}

// The exact bytes each writer leaves, starting from a given file (or none).
TEST_F(CredentialsTest, WrittenFormIsByteExact) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::function<Status()> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"api key without organisation: nulls", std::nullopt,
         [] { return save_credentials_with_api_key("key-1", "user-1", "one@example.com", std::nullopt, std::nullopt); },
         "{\n"
         "  \"api_key\": \"key-1\",\n"
         "  \"access_token\": null,\n"
         "  \"refresh_token\": null,\n"
         "  \"user_id\": \"user-1\",\n"
         "  \"user_email\": \"one@example.com\",\n"
         "  \"organization_id\": null,\n"
         "  \"organization_name\": null\n"
         "}"},
        {"api key drops tokens; escapes and non-ASCII", kFullRecord,
         [] {
             return save_credentials_with_api_key("k\"\\/", "user-2", "zoë@例え.jp", std::string("org\n\t\x01\x1f"),
                                                  std::string(""));
         },
         "{\n"
         "  \"api_key\": \"k\\\"\\\\/\",\n"
         "  \"access_token\": null,\n"
         "  \"refresh_token\": null,\n"
         "  \"user_id\": \"user-2\",\n"
         "  \"user_email\": \"zoë@例え.jp\",\n"
         "  \"organization_id\": \"org\\n\\t\\u0001\\u001f\",\n"
         "  \"organization_name\": \"\"\n"
         "}"},
        {"save on a missing file", std::nullopt,
         [] { return save_credentials("at-2", "rt-2", "user-2", "two@example.com"); },
         "{\n"
         "  \"api_key\": null,\n"
         "  \"access_token\": \"at-2\",\n"
         "  \"refresh_token\": \"rt-2\",\n"
         "  \"user_id\": \"user-2\",\n"
         "  \"user_email\": \"two@example.com\",\n"
         "  \"organization_id\": null,\n"
         "  \"organization_name\": null\n"
         "}"},
        {"save keeps api key and organisation", kFullRecord,
         [] { return save_credentials("at-2", "rt-2", "user-2", "two@example.com"); },
         "{\n"
         "  \"api_key\": \"key-1\",\n"
         "  \"access_token\": \"at-2\",\n"
         "  \"refresh_token\": \"rt-2\",\n"
         "  \"user_id\": \"user-2\",\n"
         "  \"user_email\": \"two@example.com\",\n"
         "  \"organization_id\": \"org-1\",\n"
         "  \"organization_name\": \"Org One\"\n"
         "}"},
        {"update changes exactly the two token lines", kFullRecord, [] { return update_tokens("at-new", "rt-new"); },
         "{\n"
         "  \"api_key\": \"key-1\",\n"
         "  \"access_token\": \"at-new\",\n"
         "  \"refresh_token\": \"rt-new\",\n"
         "  \"user_id\": \"user-1\",\n"
         "  \"user_email\": \"one@example.com\",\n"
         "  \"organization_id\": \"org-1\",\n"
         "  \"organization_name\": \"Org One\"\n"
         "}"},
        {"reordered, partial, extra keys: fixed order back, extras gone",
         std::string(R"({"extra": {"x": [1]}, "user_email": "e", "api_key": "k", "refresh_token": null})"),
         [] { return update_tokens("a", "r"); },
         "{\n"
         "  \"api_key\": \"k\",\n"
         "  \"access_token\": \"a\",\n"
         "  \"refresh_token\": \"r\",\n"
         "  \"user_id\": null,\n"
         "  \"user_email\": \"e\",\n"
         "  \"organization_id\": null,\n"
         "  \"organization_name\": null\n"
         "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        if (c.before) write_file(file(), *c.before);
        ASSERT_TRUE(c.write());
        EXPECT_EQ(read_file(file()), c.expected);
        // What was written reads back as written.
        EXPECT_TRUE(read_credentials().has_value());
    }
}

TEST_F(CredentialsTest, EveryWriterLeavesOwnerOnlyModeOnAWiderFile) {
    const std::vector<std::pair<const char*, std::function<Status()>>> writers = {
        {"update_tokens", [] { return update_tokens("a", "r"); }},
        {"save_credentials", [] { return save_credentials("a", "r", "u", "e"); }},
        {"save_credentials_with_api_key",
         [] { return save_credentials_with_api_key("k", "u", "e", std::nullopt, std::nullopt); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        write_file(file(), kFullRecord);
        ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
        ASSERT_TRUE(write());
        EXPECT_EQ(mode(), 0600u);
        EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 1) << "temporary file left behind";
    }
    fs::remove(file());
    ASSERT_TRUE(save_credentials("a", "r", "u", "e"));
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(CredentialsTest, GettersAnswerTheirFieldOrTheirAbsentText) {
    struct Getter {
        const char* absent;
        std::function<Result<std::string>()> get;
        const char* full_value;
    };
    const std::vector<Getter> getters = {
        {"No API key found", get_api_key, "key-1"},
        {"No access token found", get_access_token, "at-1"},
        {"No refresh token found", get_refresh_token, "rt-1"},
        {"No user ID found", get_user_id, "user-1"},
        {"No user email found", get_user_email, "one@example.com"},
        {"No organization name found", get_organization_name, "Org One"},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.absent);
        fs::remove(file());
        EXPECT_EQ(g.get().error().message, kNoSuchFile);

        write_file(file(), kFullRecord);
        EXPECT_EQ(g.get().value(), g.full_value);

        // Missing key and null both read as absent.
        write_file(file(), "{}");
        EXPECT_EQ(g.get().error().message, g.absent);
        write_file(file(), R"({"api_key": null, "access_token": null, "refresh_token": null, "user_id": null,
                             "user_email": null, "organization_id": null, "organization_name": null})");
        EXPECT_EQ(g.get().error().message, g.absent);
    }
}

TEST_F(CredentialsTest, GettersReportFaultyFiles) {
    struct Case {
        std::string contents;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"api_key": "a", "api_key": "b"})", "duplicate field `api_key` at line 1 column 26"},
        {"caf\xE9", "stream did not contain valid UTF-8"},
        {"[1, 2]", "invalid type: sequence, expected struct StoredCredentials at line 1 column 6"},
        {"{\n  \"user_id\": \"u\",\n  \"api_key\": 5\n}",
         "invalid type: integer `5`, expected a string at line 3 column 14"},
        {R"({"api_key": "k"} x)", "parse error"},
        {"", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        write_file(file(), c.contents);
        const auto got = get_api_key();
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    }
}

TEST_F(CredentialsTest, ErrorTextsNeverQuoteTheFile) {
    for (const std::string& contents :
         {std::string(R"("sk-secret-value")"), std::string(R"({"api_key": "sk-secret-value")"),
          std::string(R"({"api_key": "sk-secret-value"} sk-secret-value)")}) {
        SCOPED_TRACE(contents);
        write_file(file(), contents);
        const auto got = get_api_key();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message.find("sk-secret"), std::string::npos) << got.error().message;
    }
}

TEST_F(CredentialsTest, IsLoggedInNeedsAnApiKeyOrAnAccessToken) {
    struct Case {
        std::optional<std::string> contents;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {R"({"api_key": "k"})", true},
        {R"({"api_key": ""})", true},
        {R"({"access_token": "a"})", true},
        {R"({"api_key": null, "access_token": ""})", true},
        {R"({"refresh_token": "r", "user_id": "u"})", false},
        {"{}", false},
        {R"({"api_key": "k", "api_key": "k"})", false},
        {R"({"api_key": 1})", false},
        {"not json", false},
        {"{\"api_key\": \"caf\xE9\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents.value_or("<no file>"));
        fs::remove(file());
        if (c.contents) write_file(file(), *c.contents);
        EXPECT_EQ(is_logged_in(), c.expected);
    }
}

TEST_F(CredentialsTest, ReadModifyWriteOnBrokenFiles) {
    const std::string only_tokens =
        "{\n  \"api_key\": null,\n  \"access_token\": \"a\",\n  \"refresh_token\": \"r\",\n  \"user_id\": null,\n"
        "  \"user_email\": null,\n  \"organization_id\": null,\n  \"organization_name\": null\n}";
    const std::string only_four =
        "{\n  \"api_key\": null,\n  \"access_token\": \"a\",\n  \"refresh_token\": \"r\",\n  \"user_id\": \"u\",\n"
        "  \"user_email\": \"e\",\n  \"organization_id\": null,\n  \"organization_name\": null\n}";
    struct Case {
        const char* name;
        std::string contents;
        // update_tokens: the error, or empty when it replaces the file.
        std::string update_error;
    };
    const std::vector<Case> cases = {
        {"duplicate key", R"({"api_key": "k", "user_id": "u1", "user_id": "u2"})", ""},
        {"not JSON", "{\"api_key\": ", ""},
        {"not an object", "42", ""},
        {"wrong value type", R"({"api_key": "k", "user_id": true})", ""},
        {"not UTF-8", "{\"api_key\": \"k\xFF\"}", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.contents);
        const Status updated = update_tokens("a", "r");
        if (c.update_error.empty()) {
            ASSERT_TRUE(updated);
            EXPECT_EQ(read_file(file()), only_tokens);
        } else {
            EXPECT_EQ(updated.error().message, c.update_error);
            EXPECT_EQ(read_file(file()), c.contents) << "a failed update must leave the file";
        }

        write_file(file(), c.contents);
        ASSERT_TRUE(save_credentials("a", "r", "u", "e"));
        EXPECT_EQ(read_file(file()), only_four);
    }
}

TEST_F(CredentialsTest, UpdateTokensNeverSignsBackInAfterSignOut) {
    ASSERT_TRUE(save_credentials_with_api_key("k", "u", "e", std::nullopt, std::nullopt));
    ASSERT_TRUE(clear_credentials());
    testing::LogCapture log;
    const Status updated = update_tokens("late-access", "late-refresh");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, kNoSuchFile);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(is_logged_in());
    EXPECT_TRUE(log.all().empty());
}

TEST_F(CredentialsTest, UpdateTokensAnnouncesTheSave) {
    write_file(file(), kFullRecord);
    testing::LogCapture log;
    ASSERT_TRUE(update_tokens("a", "r"));
    EXPECT_EQ(log.all(), std::vector<std::string>{"out: 💾 Refreshed tokens saved to disk"});
    log.clear();
    ASSERT_TRUE(save_credentials("a", "r", "u", "e"));
    ASSERT_TRUE(save_credentials_with_api_key("k", "u", "e", std::nullopt, std::nullopt));
    ASSERT_TRUE(clear_credentials());
    EXPECT_TRUE(log.all().empty());
}

TEST_F(CredentialsTest, SessionLifecycle) {
    ASSERT_TRUE(save_credentials_with_api_key("key-1", "user-1", "one@example.com", std::nullopt, std::nullopt));
    EXPECT_TRUE(is_logged_in());
    EXPECT_EQ(get_organization_name().error().message, "No organization name found");
    EXPECT_EQ(get_access_token().error().message, "No access token found");

    ASSERT_TRUE(save_credentials("at", "rt", "user-1", "one@example.com"));
    ASSERT_TRUE(update_tokens("at-2", "rt-2"));
    const StoredCredentials expected{"key-1", "at-2", "rt-2", "user-1", "one@example.com", std::nullopt, std::nullopt};
    EXPECT_EQ(read_credentials().value(), expected);

    ASSERT_TRUE(clear_credentials());
    ASSERT_TRUE(clear_credentials()) << "a second sign-out is no error";
    EXPECT_FALSE(is_logged_in());
    EXPECT_EQ(get_user_id().error().message, kNoSuchFile);
    EXPECT_EQ(read_credentials().error().message, kNoSuchFile);
}

// A key read with its session is held until a new account is written (also the same account with
// the same key) or the file is removed; token updates end nothing, and a file that another hand
// changed or removed no longer holds it.
TEST_F(CredentialsTest, WhatEndsTheSessionAKeyWasReadIn) {
    struct Case {
        const char* name;
        std::function<Status()> step;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"nothing", [] { return ok(); }, false},
        {"tokens refreshed", [] { return update_tokens("at-2", "rt-2"); }, false},
        {"the same person's session refreshed",
         [] { return save_refreshed_session("user-1", "at-2", "rt-2", "user-1", "one@example.com"); }, false},
        {"signed in again with the same key",
         [] { return save_credentials_with_api_key("key-1", "user-1", "one@example.com", "org-1", "Org One"); }, true},
        {"signed in with Supabase tokens", [] { return save_credentials("at-2", "rt-2", "user-1", "one@example.com"); },
         true},
        {"signed out", [] { return clear_credentials(); }, true},
        {"another key written by another hand",
         [this] {
             write_file(file(), R"({"api_key": "key-2", "user_id": "user-1"})");
             return ok();
         },
         true},
        {"removed by another hand",
         [this] {
             fs::remove(file());
             return ok();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), kFullRecord);
        const auto key = get_session_api_key();
        ASSERT_TRUE(key) << key.error().message;
        EXPECT_EQ(key->api_key, "key-1");
        ASSERT_TRUE(c.step());
        EXPECT_EQ(SessionHold().holds(*key), !c.ends);
    }
    fs::remove(file());
    EXPECT_EQ(get_session_api_key().error().message, kNoSuchFile);
}

TEST_F(CredentialsTest, WriteAndDeleteFailuresAreReported) {
    // A folder where the file should be: the rename over it and the delete both fail.
    fs::create_directory(file());
    EXPECT_FALSE(save_credentials_with_api_key("k", "u", "e", std::nullopt, std::nullopt));
    EXPECT_FALSE(save_credentials("a", "r", "u", "e"));
    EXPECT_EQ(clear_credentials().error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file()));
}

// The files in the home folder other than the credentials file that hold `secret`.
std::vector<std::string> other_files_holding(const fs::path& home, const std::string& secret) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(home)) {
        if (entry.path().filename() == ".pelto_credentials.json") continue;
        if (!entry.is_regular_file() || read_file(entry.path()).find(secret) != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// A process killed at random moments while it writes the file again and again leaves no copy of
// the token under another name, and what earlier crashes did leave is removed.
TEST_F(CredentialsTest, AKillDuringWritesLeavesNoCopyOfTheToken) {
    const std::string token = "tok-crash-" + home.path().filename().string();
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 20; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            for (int i = 0;; ++i) {
                (void)save_credentials(token + "-" + std::to_string(i), token, "u", "e");
                if (i == 0) (void)!::write(progress[1], "x", 1);
            }
        }
        ::close(progress[1]);
        char byte = 0;
        ASSERT_EQ(::read(progress[0], &byte, 1), 1);  // at least one write is done
        ::close(progress[0]);
        // A random moment within the next writes: spin, do not sleep.
        std::atomic<uint32_t> spun{0};
        for (uint32_t spins = random() % 2'000'000; spun.load(std::memory_order_relaxed) < spins;)
            spun.fetch_add(1, std::memory_order_relaxed);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The file is always a whole record, the last one written.
        const auto record = read_credentials();
        ASSERT_TRUE(record) << record.error().message;
        EXPECT_EQ(record->refresh_token, token);
    }
    // A leftover as a crash between naming and renaming would leave it, as start-up finds it.
    write_file(home / "..pelto_credentials.json.Zz9Yy8", token);
    remove_write_leftovers();
    EXPECT_EQ(other_files_holding(home.path(), token), std::vector<std::string>{});

    // Signing out clears leftovers too.
    write_file(home / "..pelto_credentials.json.Qq1Ww2", token);
    ASSERT_TRUE(clear_credentials());
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 0);
}

// Readers running beside writers only ever see a whole record.
TEST_F(CredentialsTest, ConcurrentWritersNeverExposeAPartialFile) {
    ASSERT_TRUE(save_credentials_with_api_key("k", "u", "e", std::string("o"), std::string("n")));
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([w] {
            for (int i = 0; i < 200; ++i) {
                const std::string token(200 + i, static_cast<char>('a' + w));
                if (w == 0)
                    (void)update_tokens(token, token);
                else
                    (void)save_credentials(token, token, "u", "e");
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            if (!read_credentials()) ++bad_reads;
        }
    });
    for (auto& t : threads) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    // The read-modify-writes kept the fields nobody set.
    const auto record = read_credentials().value();
    EXPECT_EQ(record.api_key, "k");
    EXPECT_EQ(record.organization_name, "n");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 1);
}

}  // namespace
}  // namespace pelto::credentials
