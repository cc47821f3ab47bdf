#include "core/files.h"

#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pelto::files {
namespace {

TEST(Files, AtomicWriteReplacesContentsAndTightensMode) {
    testing::TempDir dir;
    const auto path = dir / "f.json";
    testing::write_file(path, "old contents that are longer");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(write_atomic(path, "new"));
    EXPECT_EQ(read_text(path).value(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, LeftoversOfInterruptedWritesAreRemovedAndNothingElse) {
    testing::TempDir dir;
    const auto path = dir / "secret.json";
    for (const char* name : {".secret.json.Ab3xYz", ".secret.json.000000"}) testing::write_file(dir / name, "token");
    const char* kept[] = {"secret.json", ".secret.json.toolong1", ".secret.json.abc", ".other.json.Ab3xYz", "x"};
    for (const char* name : kept) testing::write_file(dir / name, "keep");
    std::filesystem::create_directory(dir / ".secret.json.folder");

    EXPECT_EQ(remove_write_leftovers(path), 2u);
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".secret.json.folder"));
    EXPECT_EQ(remove_write_leftovers(path), 0u);
}

TEST(Files, RestrictModeOnlyTakesBitsAway) {
    testing::TempDir dir;
    const auto file = dir / "f";
    testing::write_file(file, "x");
    const auto mode_of = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    for (const auto& [before, after] :
         {std::pair{0644u, 0600u}, std::pair{0666u, 0600u}, std::pair{0400u, 0400u}, std::pair{0600u, 0600u}}) {
        ::chmod(file.c_str(), before);
        ASSERT_TRUE(restrict_mode(file, 0600));
        EXPECT_EQ(mode_of(file), after) << std::oct << before;
    }
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(restrict_mode(dir.path(), 0700));
    EXPECT_EQ(mode_of(dir.path()), 0700u);
    EXPECT_EQ(restrict_mode(dir / "missing", 0600).error().message, "No such file or directory (os error 2)");
}

TEST(Files, UniqueFdClosesOnceAndMovesOwnership) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd reader(fds[0]);
        UniqueFd moved = std::move(reader);
        EXPECT_FALSE(reader);
        EXPECT_EQ(moved.get(), fds[0]);
        UniqueFd writer(fds[1]);
        EXPECT_TRUE(writer.close());
        EXPECT_FALSE(writer);
        EXPECT_TRUE(writer.close());  // nothing left to close
    }
    // Both ends are closed: the numbers are free again.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
}

TEST(Files, ReadErrors) {
    testing::TempDir dir;
    EXPECT_EQ(read_text(dir / "missing").error().message, "No such file or directory (os error 2)");
    testing::write_file(dir / "latin1", "caf\xE9");
    EXPECT_EQ(read_text(dir / "latin1").error().message, "stream did not contain valid UTF-8");
    EXPECT_TRUE(read_bytes(dir / "latin1").has_value());
    EXPECT_FALSE(write_atomic(dir / "no-such-folder" / "f", "x"));
}

}  // namespace
}  // namespace pelto::files
