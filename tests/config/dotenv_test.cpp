#include "config/dotenv.h"

#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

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

// What the file found from a working folder adds to the process environment.
TEST(DotenvAdditions, OnlyNamesTheProcessLacksFirstAssignmentUpToAFaultyLine) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::map<std::string, std::optional<std::string>> environment;
        Entries additions;
        bool unreadable = false;
    };
    const std::vector<Case> cases = {
        {"a variable the process has wins, also an empty one",
         "PELTO_DOTENV_A=file\nPELTO_DOTENV_B=file\nPELTO_DOTENV_C=file\n",
         {{"PELTO_DOTENV_A", std::nullopt}, {"PELTO_DOTENV_B", "process"}, {"PELTO_DOTENV_C", ""}},
         {{"PELTO_DOTENV_A", "file"}}},
        {"the first assignment of a name counts",
         "PELTO_DOTENV_A=first\nPELTO_DOTENV_B=1\nPELTO_DOTENV_A=second\n",
         {{"PELTO_DOTENV_A", std::nullopt}, {"PELTO_DOTENV_B", std::nullopt}},
         {{"PELTO_DOTENV_A", "first"}, {"PELTO_DOTENV_B", "1"}}},
        {"a name the process has is not added by a later assignment either",
         "PELTO_DOTENV_A=1\nPELTO_DOTENV_A=2\n",
         {{"PELTO_DOTENV_A", "process"}},
         {}},
        {"a faulty line ends the file, the lines before it count",
         "PELTO_DOTENV_A='quoted'\nthis line is faulty\nPELTO_DOTENV_B=never\n",
         {{"PELTO_DOTENV_A", std::nullopt}, {"PELTO_DOTENV_B", std::nullopt}},
         {{"PELTO_DOTENV_A", "quoted"}}},
        {"no file", std::nullopt, {{"PELTO_DOTENV_A", std::nullopt}}, {}},
        {"an unreadable file", "PELTO_DOTENV_A=1\n", {{"PELTO_DOTENV_A", std::nullopt}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && ::geteuid() == 0) continue;  // root reads it anyway
        testing::TempDir root;
        const fs::path work = root / "project/sub";
        fs::create_directories(work);
        // The temporary folder's ancestors are not expected to hold a .env; if one does, skip.
        if (find(work)) GTEST_SKIP() << "a .env above the temporary folder";
        if (c.file) testing::write_file(root / "project/.env", *c.file);
        if (c.unreadable) ::chmod((root / "project/.env").c_str(), 0);
        testing::EnvGuard env(c.environment);
        testing::LogCapture log;

        EXPECT_EQ(additions(work), c.additions);
        EXPECT_TRUE(log.all().empty()) << "the file is read without a message";
    }
}

}  // namespace
}  // namespace pelto::dotenv
