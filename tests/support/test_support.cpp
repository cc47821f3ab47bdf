#include "support/test_support.h"

#include "core/env.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelto::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelto-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
    previous_ = log::set_sink([this](log::Stream s, std::string_view text) {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(s, std::string(text));
        }
        added_.notify_all();
    });
}

LogCapture::~LogCapture() {
    log::set_sink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines_of(log::Stream stream) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> v;
    for (auto& [s, t] : lines_)
        if (s == stream) v.push_back(t);
    return v;
}

std::vector<std::string> LogCapture::out() const {
    return lines_of(log::Stream::Out);
}

std::vector<std::string> LogCapture::err() const {
    return lines_of(log::Stream::Err);
}

std::vector<std::string> LogCapture::all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> v;
    for (auto& [s, t] : lines_) v.push_back((s == log::Stream::Out ? "out: " : "err: ") + t);
    return v;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

bool LogCapture::wait_for_line(std::string_view text) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, std::chrono::seconds(20), [&] {
        for (const auto& line : lines_)
            if (line.second == text) return true;
        return false;
    });
}

EnvGuard::EnvGuard(const std::map<std::string, std::optional<std::string>>& values) {
    for (auto& [name, value] : values) {
        saved_[name] = env::read(name.c_str(), env::Absent::unset);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

EnvGuard::~EnvGuard() {
    for (auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

CwdGuard::CwdGuard(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

CwdGuard::~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace pelto::testing
