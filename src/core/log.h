// The agent's two log streams: one line per event, events on standard output, failures on
// standard error. There are no levels and no log file. Never pass a secret to these.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace pelto::log {

enum class Stream { Out, Err };

// Writes one line (a line feed is added) to the stream and flushes it.
void line(Stream stream, std::string_view text);

inline void out(std::string_view text) {
    line(Stream::Out, text);
}
inline void err(std::string_view text) {
    line(Stream::Err, text);
}

template <class... Args>
void out(fmt::format_string<Args...> f, Args&&... args) {
    line(Stream::Out, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void err(fmt::format_string<Args...> f, Args&&... args) {
    line(Stream::Err, fmt::format(f, std::forward<Args>(args)...));
}

using Sink = std::function<void(Stream, std::string_view)>;

// Replaces where lines go (tests capture them); an empty sink restores the real streams.
// Returns the previous sink.
Sink set_sink(Sink sink);

}  // namespace pelto::log
