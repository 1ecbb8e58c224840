/*
 * Starts named threads and, at shutdown, waits for those that were kept. A start with a join list
 * hands the thread to that list; one without detaches it. Creation failures travel back as an
 * error, or become a panic in the variant that cannot go on. Joining is sequential and unbounded,
 * so bodies must end by themselves once told to quit.
 */
#include "threads/worker_threads.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/panic.h"

namespace tulmo::core {

void JoinList::add(base::Thread thread) { m_threads.push_back(std::move(thread)); }

std::vector<std::string> JoinList::names() const {
    std::vector<std::string> out;
    for (const auto& t : m_threads) out.push_back(t.name());
    return out;
}

std::int64_t JoinList::join_all() {
    const std::int64_t t0 = base::monotonic_ms();
    for (auto& thread : m_threads) {
        const std::string name = thread.name().empty() ? "?" : thread.name();
        const std::int64_t started = base::monotonic_ms();
        // A thread that ended by a panic is joined like any other: the hook
        // has already recorded it.
        thread.join();
        // This counts only the time blocked on this thread: one that ended during an earlier join
        // shows about 0 ms, however late it was.
        const std::int64_t waited = base::monotonic_ms() - started;
        if (waited >= kSlowJoinMs) base::logf("kapanış: {} {} ms bekletti", name, waited);
    }
    return base::monotonic_ms() - t0;
}

std::string system_error_text(const base::Error& error) {
    return error.causes().empty() ? error.message() : error.causes().back();
}

base::Status start_thread(JoinList* keep, std::string name, std::function<void()> body) {
    if (!keep) return base::Thread::spawn_detached(std::move(name), std::move(body));
    // A failed spawn returns its error before add, so the list holds created threads only.
    keep->add(TULMO_TRY(base::Thread::spawn(std::move(name), std::move(body))));
    return {};
}

void start_thread_or_die(JoinList* keep, std::string name, std::string_view label,
                         std::function<void()> body) {
    if (auto started = start_thread(keep, std::move(name), std::move(body)); !started) {
        base::panic(fmt::format("{}: {}", label, system_error_text(started.error())));
    }
}

}  // namespace tulmo::core
