#include "core/log.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace pelto::log {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

Sink& current_sink() {
    static Sink sink;
    return sink;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void line(Stream stream, std::string_view text) {
    std::lock_guard lock(sink_mutex());
    if (auto& sink = current_sink()) {
        sink(stream, text);
        return;
    }
    std::string buffer(text);
    buffer += '\n';
    // One write per line keeps lines from different threads whole.
    write_all(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, buffer);
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex());
    Sink previous = std::move(current_sink());
    current_sink() = std::move(sink);
    return previous;
}

}  // namespace pelto::log
