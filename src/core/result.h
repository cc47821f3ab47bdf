// Errors as values: every fallible operation returns a Result carrying either its value or an
// Error with a message text. Callers match phrases in those texts, so the texts are an interface.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace pelto {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

inline Status ok() {
    return {};
}

}  // namespace pelto

// Propagates the error of a Result-returning expression, or yields its value.
#define PELTO_TRY(expr)                                                                       \
    ({                                                                                        \
        auto pelto_try_result_ = (expr);                                                      \
        if (!pelto_try_result_) return std::unexpected(std::move(pelto_try_result_.error())); \
        std::move(*pelto_try_result_);                                                        \
    })

// Propagates the error of a Status-returning expression.
#define PELTO_TRY_STATUS(expr)                                                                \
    do {                                                                                      \
        auto pelto_try_status_ = (expr);                                                      \
        if (!pelto_try_status_) return std::unexpected(std::move(pelto_try_status_.error())); \
    } while (0)
