#pragma once

// Error values for every fallible operation of the system.
//
// An Error holds the sentence shown to the user and its chain of causes
// (outermost first); `text()` joins them with ": ". Where an error crosses the
// pipe it also carries the JSON-RPC code. Errors never travel as exceptions
// across a thread, process or module edge.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tulmo::base {

class Error {
  public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(std::string message, std::string cause) : m_message(std::move(message)) {
        m_causes.push_back(std::move(cause));
    }

    // The user's sentence, without causes.
    const std::string& message() const { return m_message; }
    // The causes, outermost first.
    const std::vector<std::string>& causes() const { return m_causes; }
    // The sentence followed by each cause, joined by ": ".
    std::string text() const;

    // JSON-RPC code, where the error crosses the pipe.
    std::optional<int> code() const { return m_code; }
    Error& set_code(int code) & {
        m_code = code;
        return *this;
    }
    Error&& set_code(int code) && {
        m_code = code;
        return std::move(*this);
    }

    // The system error number behind it (errno_error sets it), for callers
    // that report it in their own words ("(errno 13)").
    std::optional<int> os_error() const { return m_os_error; }
    Error& set_os_error(int err) & {
        m_os_error = err;
        return *this;
    }

    // A fixed code word that names the kind of failure for a client (a web
    // link's "needs_login", "geo", ...), where the error carries one.
    const std::optional<std::string>& word() const { return m_word; }
    Error& set_word(std::string word) & {
        m_word = std::move(word);
        return *this;
    }
    Error&& set_word(std::string word) && {
        m_word = std::move(word);
        return std::move(*this);
    }

    // Wraps this error under a new outer sentence: the old sentence becomes the
    // first cause. The code is kept.
    Error context(std::string outer) const&;
    Error context(std::string outer) &&;

    // Appends a cause at the end of the chain.
    Error& add_cause(std::string cause) & {
        m_causes.push_back(std::move(cause));
        return *this;
    }
    Error&& add_cause(std::string cause) && {
        m_causes.push_back(std::move(cause));
        return std::move(*this);
    }

    bool operator==(const Error&) const = default;

  private:
    std::string m_message;
    std::vector<std::string> m_causes;
    std::optional<int> m_code;
    std::optional<int> m_os_error;
    std::optional<std::string> m_word;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}

// Not an errno of the system: what the file layer answers for a path that is
// not a regular file (a FIFO, a device, a socket).
inline constexpr int kNotRegularFileErrno = 0x7401;

// An error whose cause is the text of errno value `err` (strerror), carrying
// `err` as its os_error().
Error errno_error(std::string message, int err);
// The text of an errno value, as strerror gives it (our own values included).
std::string errno_text(int err);

}  // namespace tulmo::base

// Early return of a failed Result; the expression's value otherwise.
// Usage: auto v = TULMO_TRY(read_thing());
#define TULMO_TRY(expr)                                                   \
    ({                                                                    \
        auto&& tulmo_try_result_ = (expr);                                \
        if (!tulmo_try_result_) [[unlikely]]                              \
            return std::unexpected(std::move(tulmo_try_result_).error()); \
        std::move(tulmo_try_result_).value();                             \
    })

// Early return of a failed Status (or any Result whose value is unused).
#define TULMO_CHECK(expr)                                                   \
    do {                                                                    \
        auto&& tulmo_check_result_ = (expr);                                \
        if (!tulmo_check_result_) [[unlikely]]                              \
            return std::unexpected(std::move(tulmo_check_result_).error()); \
    } while (0)
