#include "core/files.h"

#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

namespace pelto::files {

std::string os_error(int errnum) {
    return fmt::format("{} (os error {})", std::strerror(errnum), errnum);
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return fail(os_error(e));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_text(const std::filesystem::path& path) {
    std::string bytes = PELTO_TRY(read_bytes(path));
    if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

Status write_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail(os_error(e));
    };
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    std::string_view rest = contents;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmpl.c_str());
        return fail(os_error(e));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmpl.c_str());
        return fail(os_error(e));
    }
    return ok();
}

}  // namespace pelto::files
