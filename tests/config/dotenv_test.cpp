#include "config/dotenv.h"

#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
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

// Who may have written the file decides whether it applies: its variables act before the dynamic
// loader. `person` is the agent's effective uid; run as root, the test makes files of other uids.
TEST(DotenvFind, NearestRegularFileAppliesOnlyWhenThePersonOrRootOwnsItAndNoOneElseMayWrite) {
    const bool root = ::geteuid() == 0;
    // As root, the files the test writes belong to root, and the person is another uid.
    const uid_t person = root ? 4242 : ::geteuid();
    constexpr uid_t other = 4343;
    const auto file = [](const fs::path& path, mode_t mode, uid_t owner, const std::string& text = "X=1\n") {
        testing::write_file(path, text);
        ::chmod(path.c_str(), mode);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    };
    const auto link = [](const fs::path& path, const fs::path& target, uid_t owner) {
        fs::create_symlink(target, path);
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
    };

    struct Case {
        const char* name;
        std::function<void(const fs::path& work, const fs::path& above)> arrange;
        std::optional<std::string> found;  // "work" or "above"; none: nothing found
        std::string refusal;
        std::optional<std::string> contents;
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"nothing anywhere", [](auto&, auto&) {}, std::nullopt, "", std::nullopt},
        {"owner-only file above",
         [&](auto&, const fs::path& above) { file(above / ".env", 0600, person, "A=above\n"); }, "above", "",
         "A=above\n"},
        {"readable by everyone, written only by the person",
         [&](auto&, const fs::path& above) { file(above / ".env", 0644, person); }, "above", "", "X=1\n"},
        {"owned by root", [&](auto&, const fs::path& above) { file(above / ".env", 0644, 0); }, "above", "", "X=1\n",
         true},
        {"writable by the person's own group",
         [&](auto&, const fs::path& above) { file(above / ".env", 0620, person); }, "above",
         "writable by group or others (mode 0620)", std::nullopt},
        {"writable by others", [&](auto&, const fs::path& above) { file(above / ".env", 0602, person); }, "above",
         "writable by group or others (mode 0602)", std::nullopt},
        {"owned by another uid", [&](auto&, const fs::path& above) { file(above / ".env", 0600, other); }, "above",
         "owned by uid 4343, neither by you nor by root", std::nullopt, true},
        {"a refused file ends the search: the good one further up is not used",
         [&](const fs::path& work, const fs::path& above) {
             file(above / ".env", 0600, person);
             file(work / ".env", 0666, person);
         },
         "work", "writable by group or others (mode 0666)", std::nullopt},
        {"a folder and a dangling link named .env are passed over",
         [&](const fs::path& work, const fs::path& above) {
             file(above / ".env", 0600, person, "A=above\n");
             fs::create_directory(work / ".env");
             fs::create_directory(work.parent_path() / ".env");  // between the two
             fs::create_symlink("missing", work.parent_path().parent_path() / ".env");
         },
         "above", "", "A=above\n"},
        {"the person's own link to the person's own file counts as that file",
         [&](const fs::path& work, const fs::path& above) {
             file(above / "shared.env", 0600, person, "A=linked\n");
             link(work / ".env", above / "shared.env", person);
         },
         "work", "", "A=linked\n"},
        {"another uid's link to the person's own file",
         [&](const fs::path& work, const fs::path& above) {
             file(above / "download.txt", 0644, person, "A=planted\n");
             link(work / ".env", above / "download.txt", other);
         },
         "work", "a link owned by uid 4343, neither by you nor by root", std::nullopt, true},
        {"the person's own link to a file everyone may write",
         [&](const fs::path& work, const fs::path& above) {
             file(above / "shared.env", 0666, person);
             link(work / ".env", above / "shared.env", person);
         },
         "work", "writable by group or others (mode 0666)", std::nullopt},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !root) {
            skipped.emplace_back(c.name);
            continue;
        }
        testing::TempDir tmp;
        const fs::path above = tmp / "project", work = above / "a/b/work";
        fs::create_directories(work);
        // The temporary folder's ancestors are not expected to hold a .env; if one does, skip.
        if (find(work, person)) GTEST_SKIP() << "a .env above the temporary folder";
        c.arrange(work, above);

        const auto got = find(work, person);
        ASSERT_EQ(got.has_value(), c.found.has_value());
        if (!got) continue;
        EXPECT_EQ(got->path, (*c.found == "work" ? work : above) / ".env");
        EXPECT_EQ(got->refusal, c.refusal);
        EXPECT_EQ(got->contents, c.contents);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root to make files of other uids: " << ::testing::PrintToString(skipped);
}

// Waiting on a pipe would hold start-up for as long as nobody writes to it; a regular file is
// checked on the descriptor that was opened, so a pipe cannot stand in for it.
TEST(DotenvFind, APipeNamedDotEnvNeitherBlocksNorCounts) {
    testing::TempDir tmp;
    const fs::path work = tmp / "w";
    fs::create_directories(work);
    if (find(work, ::geteuid())) GTEST_SKIP() << "a .env above the temporary folder";
    ASSERT_EQ(::mkfifo((work / ".env").c_str(), 0600), 0);
    EXPECT_EQ(find(work, ::geteuid()), std::nullopt);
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
        if (find(work, ::geteuid())) GTEST_SKIP() << "a .env above the temporary folder";
        if (c.file) {
            testing::write_file(root / "project/.env", *c.file);
            ::chmod((root / "project/.env").c_str(), c.unreadable ? 0 : 0600);  // whatever the umask
        }
        testing::EnvGuard env(c.environment);
        testing::LogCapture log;

        EXPECT_EQ(additions(work, ::geteuid()), c.additions);
        EXPECT_TRUE(log.all().empty()) << "the file is read without a message";
    }
}

// The person learns why the file changed nothing, in one line whatever its path holds.
TEST(DotenvAdditions, ARefusedFileAddsNothingAndSaysWhyInOneLine) {
    testing::TempDir root;
    const fs::path dir = root / "odd\nname", work = dir / "sub";
    fs::create_directories(work);
    if (find(work, ::geteuid())) GTEST_SKIP() << "a .env above the temporary folder";
    testing::write_file(dir / ".env", "PELTO_DOTENV_A=1\n");
    ::chmod((dir / ".env").c_str(), 0666);
    testing::EnvGuard env({{"PELTO_DOTENV_A", std::nullopt}});
    testing::LogCapture log;

    EXPECT_EQ(additions(work, ::geteuid()), Entries{});
    EXPECT_EQ(log.all(), (std::vector<std::string>{"err: Ignoring \"" + root.path().string() +
                                                   "/odd\\nname/.env\": writable by group or others (mode 0666)"}));
}

}  // namespace
}  // namespace pelto::dotenv
