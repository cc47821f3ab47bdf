#include "config/dotenv.h"

#include "core/env.h"

#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelto::dotenv {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(DotenvParse, Syntax) {
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}, true},
        {"blank lines, comments, CRLF, no final line feed",
         "\n# note\n  # indented note\r\nA=1\r\n\nB=2",
         {{"A", "1"}, {"B", "2"}},
         true},
        {"spaces around the sign and value trimmed", "  A =  x y  \t\n", {{"A", "x y"}}, true},
        {"export prefix", "export A=1\nexport\tB=2\nexport=3\n", {{"A", "1"}, {"B", "2"}, {"export", "3"}}, true},
        {"empty values", "A=\nB=''\nC=\"\"\nD= # only a comment\n", {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}, true},
        {"inline comment needs white space before it",
         "A=x #c\nB=x#y\nC=https://h/#frag\nE=#x\n",
         {{"A", "x"}, {"B", "x#y"}, {"C", "https://h/#frag"}, {"E", "#x"}},
         true},
        {"single quotes are literal", "A='a \\n # $B \"q\"'\n", {{"A", "a \\n # $B \"q\""}}, true},
        {"double quotes with escapes",
         "A=\"l1\\nl2\\t\\\"q\\\" \\\\ \\$x # not a comment\"\n",
         {{"A", "l1\nl2\t\"q\" \\ $x # not a comment"}},
         true},
        {"unknown escape kept", "A=\"a\\qb\"\n", {{"A", "a\\qb"}}, true},
        {"quoted value spanning lines",
         "A=\"one\ntwo\"\nB='x\ny'\nC=3\n",
         {{"A", "one\ntwo"}, {"B", "x\ny"}, {"C", "3"}},
         true},
        {"comment after quoted value", "A='v'   # c\nB=2\n", {{"A", "v"}, {"B", "2"}}, true},
        {"keys with dots, digits, underscores", "a.b_C9=1\n", {{"a.b_C9", "1"}}, true},
        {"URL and equals signs in a value",
         "SUPABASE_URL=https://x.invalid/?a=b\n",
         {{"SUPABASE_URL", "https://x.invalid/?a=b"}},
         true},
        {"no equals sign stops the file", "A=1\nJUST_A_WORD\nC=3\n", {{"A", "1"}}, false},
        {"bad key stops the file", "A=1\nB-C=2\nD=4\n", {{"A", "1"}}, false},
        {"line starting with the sign", "A=1\n=2\n", {{"A", "1"}}, false},
        {"unterminated quote", "A=1\nB=\"open\nC=3\n", {{"A", "1"}}, false},
        {"text after a closing quote", "A=1\nB='x' y\nC=3\n", {{"A", "1"}}, false},
        {"invalid UTF-8 in a value", "A=1\nB=caf\xE9\nC=3\n", {{"A", "1"}}, false},
        {"NUL in a value", std::string("A=1\nB=x\0y\nC=3\n", 14), {{"A", "1"}}, false},
        {"non-ASCII value", "A=zoë 例\n", {{"A", "zoë 例"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed got = parse(c.text);
        EXPECT_EQ(got.entries, c.entries);
        EXPECT_EQ(got.complete, c.complete);
    }
}

TEST(DotenvFind, NearestRegularFileUpwards) {
    testing::TempDir root;
    const fs::path deep = root / "a/b/c";
    fs::create_directories(deep);
    EXPECT_EQ(find(deep), std::nullopt);

    testing::write_file(root / "a/.env", "X=1\n");
    EXPECT_EQ(find(deep), root / "a/.env");

    // A folder named .env is not the file; the search goes on upwards.
    fs::create_directory(root / "a/b/.env");
    EXPECT_EQ(find(deep), root / "a/.env");

    testing::write_file(deep / ".env", "X=2\n");
    EXPECT_EQ(find(deep), deep / ".env");
}

TEST(DotenvLoad, ParentFileSetsOnlyUnsetVariables) {
    testing::TempDir root;
    fs::create_directories(root / "project/sub");
    testing::write_file(root / "project/.env",
                        "PELTO_DOTENV_UNSET=from-file\n"
                        "PELTO_DOTENV_SET=from-file\n"
                        "PELTO_DOTENV_EMPTY=from-file\n"
                        "PELTO_DOTENV_BEFORE_FAULT='quoted'\n"
                        "this line is faulty\n"
                        "PELTO_DOTENV_AFTER_FAULT=never\n");
    testing::EnvGuard env({{"PELTO_DOTENV_UNSET", std::nullopt},
                           {"PELTO_DOTENV_SET", "from-environment"},
                           {"PELTO_DOTENV_EMPTY", ""},
                           {"PELTO_DOTENV_BEFORE_FAULT", std::nullopt},
                           {"PELTO_DOTENV_AFTER_FAULT", std::nullopt}});
    testing::CwdGuard cwd(root / "project/sub");
    testing::EnvFileValuesGuard file_values;
    testing::LogCapture log;

    EXPECT_EQ(load(), fs::canonical(root / "project/.env"));

    auto value = [](const char* name) { return env::read(name, env::Absent::unset); };
    EXPECT_EQ(value("PELTO_DOTENV_UNSET"), "from-file");
    EXPECT_EQ(value("PELTO_DOTENV_SET"), "from-environment");
    EXPECT_EQ(value("PELTO_DOTENV_EMPTY"), "") << "set to empty still counts as set";
    EXPECT_EQ(value("PELTO_DOTENV_BEFORE_FAULT"), "quoted");
    EXPECT_EQ(value("PELTO_DOTENV_AFTER_FAULT"), std::nullopt);
    EXPECT_TRUE(log.all().empty()) << "a faulty line is ignored silently";
    EXPECT_EQ(std::getenv("PELTO_DOTENV_UNSET"), nullptr) << "the process environment is left as it is";
}

TEST(DotenvLoad, MissingOrUnreadableFileIsIgnored) {
    testing::TempDir root;
    testing::CwdGuard cwd(root.path());
    // The temporary folder's ancestors are not expected to hold a .env; if one does, skip.
    if (find(root.path())) GTEST_SKIP() << "a .env above the temporary folder";
    EXPECT_EQ(load(), std::nullopt);

    testing::write_file(root / ".env", "PELTO_DOTENV_UNREADABLE=1\n");
    ::chmod((root / ".env").c_str(), 0);
    testing::EnvGuard env({{"PELTO_DOTENV_UNREADABLE", std::nullopt}});
    testing::EnvFileValuesGuard file_values;
    testing::LogCapture log;
    load();
    if (::geteuid() != 0) {
        EXPECT_EQ(env::read("PELTO_DOTENV_UNREADABLE", env::Absent::unset), std::nullopt);
    }
    EXPECT_TRUE(log.all().empty());
}

}  // namespace
}  // namespace pelto::dotenv
