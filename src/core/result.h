// Errors as values: every fallible operation returns a Result carrying either its value or an
// Error with a message text and a kind. The texts are an interface (they reach the log, the page
// and the person exactly as written); callers that decide by the sort of failure test the kind.
//
// Both are [[nodiscard]]: a failure that nobody looks at is a failure reported as success. They
// are thin classes over std::expected (an alias cannot carry the attribute) and behave exactly like
// it. A drop on purpose is written `(void)call(); // why`.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace pelto {

// The sorts of failure a caller decides on. Most failures are simply `Other`.
enum class ErrorKind {
    Other,
    NotAvailable,    // the service is absent here (no X11 display, a Wayland session)
    Authentication,  // the credential was refused: the person signs in again or fixes the key
    ExpiredToken,    // the peer refused a token that a refresh may renew
    Network,         // the request did not get an answer
    Database,        // the local store failed
    AlreadyExists,   // what the store was asked to add is there already
};

struct Error {
    Error() = default;
    Error(std::string text, ErrorKind sort = ErrorKind::Other) : message(std::move(text)), kind(sort) {}

    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
    using Base = std::expected<T, Error>;

public:
    using Base::Base;
    Result() = default;
    // From the plain form, which the monadic members of std::expected return.
    Result(Base base) : Base(std::move(base)) {}
};

class [[nodiscard]] Status : public std::expected<void, Error> {
    using Base = std::expected<void, Error>;

public:
    using Base::Base;
    Status() = default;
    Status(Base base) : Base(std::move(base)) {}
};

// Whether `R` is a Result or a Status, for helpers that pass either through unchanged.
template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
template <>
struct is_result<Status> : std::true_type {};
template <class R>
inline constexpr bool is_result_v = is_result<std::remove_cvref_t<R>>::value;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
    return std::unexpected<Error>(Error{std::move(message), kind});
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
