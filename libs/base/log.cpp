/*
 * Stamps lines with the time and sends them to an installed sink, or else to standard error and
 * core.log. log_line does the work, and rotate_log ends in it. The log's descriptor is opened by
 * the first line that needs it and shared under one mutex, while the clock and the sink are
 * atomics read without that lock.
 */
#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/folders.h"

namespace tulmo::base {

namespace {

std::mutex& log_mutex() {
    // Never destroyed: lines may be logged while the process ends.
    static auto* m = new std::mutex;
    return *m;
}
int g_fd = -1;  // guarded by log_mutex()
std::atomic<LogClock> g_clock{nullptr};
std::atomic<LogSink> g_sink{nullptr};

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            // A signal came before any byte was written, so the same bytes are tried again;
            // another error drops the rest.
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::int64_t log_now() {
    LogClock c = g_clock.load(std::memory_order_relaxed);
    return c ? c() : now_ms();
}

}  // namespace

std::string log_time_text(std::int64_t m) {
    if (m < 0) m = 0;
    // The shifted hour wraps at midnight: 75'600'000 ms is 21 h, plus 3 is 24, which gives 00.
    long long hours = (m / 3'600'000 + 3) % 24;
    long long minutes = (m / 60'000) % 60;
    long long seconds = (m / 1'000) % 60;
    return fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
}

void log_line(std::string_view text) {
    std::string line = log_time_text(log_now());
    line.reserve(line.size() + text.size() + 2);
    line.push_back(' ');
    line.append(text);
    line.push_back('\n');

    if (LogSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }

    // Standard error first, outside the lock; a closed stderr just fails.
    write_all(STDERR_FILENO, line);

    std::lock_guard lock(log_mutex());
    if (g_fd < 0) {
        auto path = resolve_data_dir() / "core.log";
        g_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // g_fd stays negative, so the next line tries the open again.
        if (g_fd < 0) return;
    }
    write_all(g_fd, line);
}

void rotate_log(std::string_view line) {
    auto dir = resolve_data_dir();
    auto path = dir / "core.log";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (st.st_size <= kLogRotateBytes) return;
    {
        std::lock_guard lock(log_mutex());
        if (g_fd >= 0) {
            ::close(g_fd);
            // An open descriptor follows a renamed file, so without this later lines would land in
            // core.old.log.
            g_fd = -1;
        }
        auto old = dir / "core.old.log";
        ::rename(path.c_str(), old.c_str());
    }
    // Outside the locked block, because log_line takes the same non-recursive mutex.
    log_line(line);
}

void set_log_sink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }

void set_log_clock(LogClock clock) { g_clock.store(clock, std::memory_order_relaxed); }

void reset_log_handle() {
    std::lock_guard lock(log_mutex());
    if (g_fd >= 0) {
        ::close(g_fd);
        g_fd = -1;
    }
}

}  // namespace tulmo::base
