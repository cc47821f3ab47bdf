// Whole-file reads and owner-only atomic writes.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>

namespace pelto::files {

// Reads the whole file; errors carry the system's description ("No such file or directory (os error 2)").
Result<std::string> read_bytes(const std::filesystem::path& path);
// Reads from `fd` to its end: a file that was checked through the same descriptor.
Result<std::string> read_rest(int fd);
// As read_bytes, and fails with "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_text(const std::filesystem::path& path);
// An owned file descriptor: closed when destroyed, moved but never copied.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (its error is lost; see close) and takes `fd`.
    void reset(int fd = -1) noexcept;
    // Closes now and reports a failure, which after a write can mean the data did not reach the
    // disk.
    Status close();

private:
    int fd_ = -1;
};

// Writes `contents` so that `path` holds either its old or its new contents whatever happens, with
// `mode` even if an older file had wider permissions. The new contents are written to an unnamed
// file (O_TMPFILE) that gets a name only just before it is renamed over `path`, so a crash leaves
// no copy of them behind; where the file system has no unnamed files, to a named temporary
// ".<name>.XXXXXX" beside `path`, which remove_write_leftovers clears after a crash.
Status write_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);
// Removes the temporaries that an interrupted write_atomic of `path` left in its folder; returns
// how many were removed.
std::size_t remove_write_leftovers(const std::filesystem::path& path);
// Takes away every permission bit of `path` outside `allowed` (0700, 0600): a file or folder made
// by an older version or by hand may be open to others. Nothing is added, and a path that already
// fits is not touched.
Status restrict_mode(const std::filesystem::path& path, unsigned allowed);
// Text of an errno value in the form the agent reports file-system errors.
std::string os_error(int errnum);

}  // namespace pelto::files
