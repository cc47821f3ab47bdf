#include "core/files.h"

#include "core/text.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

namespace pelto::files {

std::string os_error(int errnum) {
    return fmt::format("{} (os error {})", std::strerror(errnum), errnum);
}

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Status UniqueFd::close() {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) return fail(os_error(errno));
    return ok();
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(os_error(errno));
    return read_rest(fd.get());
}

Result<std::string> read_rest(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

Result<std::string> read_text(const std::filesystem::path& path) {
    std::string bytes = PELTO_TRY(read_bytes(path));
    if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

namespace {

constexpr std::string_view temp_suffix = "XXXXXX";

std::string temp_prefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".";
}

Status write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

// Mode (umask aside), contents and a flush to disk.
Status fill(int fd, std::string_view contents, unsigned mode) {
    if (::fchmod(fd, mode) != 0) return fail(os_error(errno));
    PELTO_TRY_STATUS(write_all(fd, contents));
    if (::fsync(fd) != 0) return fail(os_error(errno));
    return ok();
}

// `prefix` with six random letters or digits, as mkstemp would draw them.
Result<std::string> random_name(const std::string& prefix) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[temp_suffix.size()];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return fail(os_error(errno));
    std::string name = prefix;
    for (const unsigned char b : bytes) name += letters[b % letters.size()];
    return name;
}

Status rename_into_place(const std::string& temp, const std::filesystem::path& path) {
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return fail(os_error(e));
    }
    return ok();
}

}  // namespace

Status write_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = (folder / temp_prefix(path)).string();

    if (UniqueFd unnamed(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); unnamed) {
        PELTO_TRY_STATUS(fill(unnamed.get(), contents, mode));
        // A name only for the moment between link and rename; a name that is taken is drawn again.
        const std::string proc_path = fmt::format("/proc/self/fd/{}", unnamed.get());
        for (int attempt = 0;; ++attempt) {
            const std::string temp = PELTO_TRY(random_name(prefix));
            if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                PELTO_TRY_STATUS(rename_into_place(temp, path));
                return unnamed.close();
            }
            if (errno != EEXIST || attempt >= 8) return fail(os_error(errno));
        }
    }
    // EOPNOTSUPP and the like: this file system has no unnamed files.
    std::string temp = prefix + std::string(temp_suffix);
    UniqueFd named(::mkostemp(temp.data(), O_CLOEXEC));
    if (!named) return fail(os_error(errno));
    Status written = fill(named.get(), contents, mode);
    if (written) written = named.close();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    return rename_into_place(temp, path);
}

Status restrict_mode(const std::filesystem::path& path, unsigned allowed) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno));
    const mode_t current = st.st_mode & 07777;
    if ((current & ~static_cast<mode_t>(allowed)) == 0) return ok();
    if (::chmod(path.c_str(), current & static_cast<mode_t>(allowed)) != 0) return fail(os_error(errno));
    return ok();
}

std::size_t remove_write_leftovers(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = temp_prefix(path);
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + temp_suffix.size() || !name.starts_with(prefix)) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace pelto::files
