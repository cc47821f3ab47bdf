#include "core/files.h"

#include "support/test_support.h"

#include <sys/stat.h>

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
