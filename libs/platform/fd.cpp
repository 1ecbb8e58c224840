/*
 * Wraps the descriptor calls that need care: closing an owned descriptor, changing its flags,
 * reading and polling across signals, and handling the process's descriptor limit. The flag
 * setters read the current flags first and write back only a real change, so unrelated flags
 * survive. poll_one takes its deadline from monotonic_ms, which keeps a run of interruptions from
 * stretching the time-out.
 */
#include "platform/fd.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tulmo::platform {

using base::errno_error;
using base::fail;

void UniqueFd::reset(int fd) {
    // The old descriptor is closed without a comparison, so `fd` must not be the one already held.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

base::Status set_nonblocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return fail(errno_error("tanımlayıcı bayrakları okunamadı", errno));
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) {
        return fail(errno_error("tanımlayıcı bayrakları değiştirilemedi", errno));
    }
    return {};
}

// Same steps as set_nonblocking, but on the descriptor flags (F_GETFD), which belong to this
// descriptor alone; the status flags there are shared with its duplicates.
base::Status set_cloexec(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return fail(errno_error("tanımlayıcı bayrakları okunamadı", errno));
    int wanted = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    if (wanted != flags && ::fcntl(fd, F_SETFD, wanted) != 0) {
        return fail(errno_error("tanımlayıcı bayrakları değiştirilemedi", errno));
    }
    return {};
}

std::int64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are cut, not rounded: 5 s and 250,999,999 ns give 5,250.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

base::Result<std::size_t> read_some(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, buf, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return base::fail(base::errno_error("okunamadı", errno));
    }
}

base::Result<short> poll_one(int fd, short events, int timeout_ms) {
    // The end time is fixed once, and -1 stands for no limit. With 100 ms asked and a signal after
    // 30, the next round waits about 70.
    const std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            std::int64_t left = deadline - monotonic_ms();
            // A deadline already passed still gets one poll with no wait, so a time-out of 0 is a
            // plain readiness check.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, wait);
        // May hold POLLERR, POLLHUP or POLLNVAL even though `events` did not ask for them.
        if (rc > 0) return p.revents;
        if (rc == 0) return static_cast<short>(0);
        if (errno != EINTR) return fail(errno_error("poll başarısız", errno));
    }
}

std::uint64_t raise_open_file_limit() {
    rlimit lim{};
    // 0 tells the caller that the limit could not be read.
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        // `lim` takes the new values only on success; after a refusal the old soft limit is what
        // gets returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : std::uint64_t(lim.rlim_cur);
}

std::uint64_t open_file_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : std::uint64_t(lim.rlim_cur);
}

}  // namespace tulmo::platform
