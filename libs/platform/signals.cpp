/*
 * Turns four process signals into events handled on an ordinary thread. The handler sets a bit in
 * g_pending and writes to an eventfd; a waiting reader wakes, drains the eventfd and takes the
 * bits. watch_signals_on_thread runs such a reader on a detached thread that loops until the
 * process ends.
 */
#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tulmo::platform {

namespace {

// The index is both the SignalEvent value and the bit number: SIGTERM at 3 sets bit 8, which reads
// back as session_end.
constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};  // in SignalEvent order

std::atomic<int> g_wake_fd{-1};
std::atomic<std::uint32_t> g_pending{0};

void on_signal(int sig) {
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int saved = errno;
    for (std::uint32_t i = 0; i < std::size(kSignals); ++i) {
        // The bit is set before the write, so a woken reader finds it. Repeats before a take merge
        // into one.
        if (kSignals[i] == sig) g_pending.fetch_or(1u << i);
    }
    std::uint64_t one = 1;
    ssize_t ignored = ::write(g_wake_fd.load(), &one, sizeof one);
    (void)ignored;
    errno = saved;
}

}  // namespace

void prepare_process_signals() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
}

int signal_number(SignalEvent event) { return kSignals[static_cast<int>(event)]; }

namespace detail {

base::Result<int> signal_wake_fd() {
    static std::mutex m;
    std::lock_guard lock(m);
    if (int fd = g_wake_fd.load(); fd >= 0) return fd;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return base::fail(base::errno_error("sinyal kanalı açılamadı", errno));
    // Stored before the handlers go in, so none of them writes to -1.
    g_wake_fd.store(fd);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // Blocks all four while one is handled, so handlers don't nest on a thread.
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int sig : kSignals) {
        if (::sigaction(sig, &sa, nullptr) != 0) {
            return base::fail(base::errno_error("sinyal işleyicisi kurulamadı", errno));
        }
        sigaddset(&unblock, sig);
    }
    // The calling (main) thread takes them even if they were blocked before.
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    return fd;
}

// Reads and clears in one atomic step, so a bit set meanwhile isn't lost.
std::uint32_t take_pending_signals() { return g_pending.exchange(0); }

}  // namespace detail

base::Result<void> watch_signals_on_thread(std::function<void(SignalEvent)> on_signal) {
    auto fd = detail::signal_wake_fd();
    if (!fd) return std::unexpected(fd.error());
    std::thread([fd = *fd, on_signal = std::move(on_signal)] {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // An interrupted poll returns -1 and is simply repeated.
            if (::poll(&p, 1, -1) <= 0) continue;
            std::uint64_t n = 0;
            (void)::read(fd, &n, sizeof n);
            // Taken after the read: a signal arriving in between leaves the eventfd readable and
            // causes another round, at worst with no bits.
            const std::uint32_t bits = detail::take_pending_signals();
            for (int e = 0; e < 4; ++e)
                if (bits & (1u << e)) on_signal(static_cast<SignalEvent>(e));
        }
    }).detach();
    return {};
}

}  // namespace tulmo::platform
