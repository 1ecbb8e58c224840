#pragma once

// Owned file descriptors and the few descriptor helpers every platform module
// shares. Every descriptor the platform layer opens is close-on-exec, so a
// child process inherits only what a spawn hands it explicitly.

#include <cstdint>
#include <utility>

#include "base/error.h"

namespace tulmo::platform {

// An owned descriptor, closed when dropped. -1 means empty.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership (an Asio socket adopting the descriptor, for example).
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1);

  private:
    int m_fd = -1;
};

base::Status set_nonblocking(int fd, bool on);
base::Status set_cloexec(int fd, bool on);

// Milliseconds on the monotonic clock, for deadlines.
std::int64_t monotonic_ms();

// poll() on one descriptor for `events`, repeated on EINTR until `timeout_ms`
// (negative: no limit) has passed. Returns the revents, 0 on time-out.
base::Result<short> poll_one(int fd, short events, int timeout_ms);

// One read() of up to `n` bytes, repeated on EINTR; 0 at the end of the
// stream. For the pipes of a child process.
base::Result<std::size_t> read_some(int fd, char* buf, std::size_t n);

// The descriptor limit: the soft RLIMIT_NOFILE raised to the hard one (the
// usual soft 1,024 would cap the pipe's clients and the core's own files
// together long before memory does); the soft limit in effect afterwards.
// Children inherit the raised limit.
std::uint64_t raise_open_file_limit();
// The soft limit in effect now.
std::uint64_t open_file_limit();

}  // namespace tulmo::platform
