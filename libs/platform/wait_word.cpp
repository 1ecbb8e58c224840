#include "platform/wait_word.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace tulmo::platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void futex_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                const timespec* timeout) {
    // The futex word is the atomic's own storage: private to this process.
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
            timeout, nullptr, 0);
}

}  // namespace

void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
               std::chrono::nanoseconds timeout) {
    if (timeout.count() <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    futex_wait(word, seen, &ts);
}

void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    futex_wait(word, seen, nullptr);
}

void bump_and_wake(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

}  // namespace tulmo::platform
