// Helpers every test may use: a temporary folder removed at the end, captured log lines, and a
// guard that sets environment variables for one test and restores them after.
#pragma once

#include "core/log.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelto::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Captures every log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> out() const;
    std::vector<std::string> err() const;
    // Every line in order, each prefixed "out: " or "err: ".
    std::vector<std::string> all() const;
    void clear();
    // Blocks until a line equal to `text` (either stream) has been captured. Answers false after a
    // generous real-time limit: a test failure, never a pacing device.
    bool wait_for_line(std::string_view text);

private:
    std::vector<std::string> lines_of(log::Stream stream) const;

    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::pair<log::Stream, std::string>> lines_;
    log::Sink previous_;
};

// Sets (a value) or unsets (nullopt) environment variables; restores them when destroyed.
class EnvGuard {
public:
    explicit EnvGuard(const std::map<std::string, std::optional<std::string>>& values);
    ~EnvGuard();

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// `a`, then `b`: expected lines or calls put together from shared parts.
inline std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Changes the working folder; restores it when destroyed.
class CwdGuard {
public:
    explicit CwdGuard(const std::filesystem::path& dir);
    ~CwdGuard();

private:
    std::filesystem::path saved_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace pelto::testing
