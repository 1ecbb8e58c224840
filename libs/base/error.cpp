/*
 * Joins an error's chain into one text, wraps errors under outer sentences, and builds them from
 * errno values.
 */
#include "base/error.h"

#include <cstring>

namespace tulmo::base {

std::string Error::text() const {
    std::string out = m_message;
    for (const auto& c : m_causes) {
        out += ": ";
        out += c;
    }
    return out;
}

Error Error::context(std::string outer) const& {
    Error copy = *this;
    // Wraps a copy through the overload below, so this error stays as it was.
    return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
    Error e(std::move(outer));
    e.m_causes.reserve(m_causes.size() + 1);
    // The old sentence goes ahead of its own causes: "b: c" wrapped in "a" reads "a: b: c".
    e.m_causes.push_back(std::move(m_message));
    for (auto& c : m_causes) e.m_causes.push_back(std::move(c));
    e.m_code = m_code;
    e.m_os_error = m_os_error;
    return e;
}

std::string errno_text(int err) {
    // Answered before strerror_r, which knows only the system's numbers.
    if (err == kNotRegularFileErrno) {
        return "normal bir dosya değil (aygıt, FIFO ya da soket okunmaz)";
    }
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* s = strerror_r(err, buf, sizeof buf);
    return s ? std::string(s) : std::string("errno ") + std::to_string(err);
}

Error errno_error(std::string message, int err) {
    Error e(std::move(message), errno_text(err));
    e.set_os_error(err);
    return e;
}

}  // namespace tulmo::base
