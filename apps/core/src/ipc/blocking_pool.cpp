/*
 * Queues jobs and runs them on detached threads that start on demand and end after an idle period.
 * One mutex guards the queue and the counters, and is released while a job runs or a thread is
 * being started. A worker looks at the queue before it considers stopping or idling, so a stopping
 * pool still finishes its jobs.
 */
#include "ipc/blocking_pool.h"

#include <chrono>
#include <utility>

#include "base/thread.h"

namespace tulmo::core {

BlockingPool::BlockingPool(std::string thread_name, std::size_t max_threads, int keep_alive_ms)
    : m_name(std::move(thread_name)), m_max(max_threads), m_keep_alive_ms(keep_alive_ms) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_ready.notify_all();
    // Detached threads cannot be joined, so the count reaching zero is what tells that no worker
    // needs the members any more.
    m_gone.wait(lock, [this] { return m_threads == 0; });
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

base::Status BlockingPool::submit(Job job) {
    std::unique_lock lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_idle > 0) {
        // The submitter lowers the idle count itself. With one sleeper and two quick submits, the
        // second sees zero idle and starts another thread instead of counting on the same sleeper.
        --m_idle;
        ++m_notified;
        m_ready.notify_one();
        return {};
    }
    if (m_threads >= m_max) return {};  // the next free thread takes it
    // Counted before the lock is released, so parallel submits cannot exceed the limit together.
    ++m_threads;
    lock.unlock();
    auto started = base::Thread::spawn_detached(m_name, [this] { worker(); });
    if (started) return {};
    lock.lock();
    --m_threads;
    if (m_threads > 0) return {};  // a running thread takes it later
    m_jobs.pop_back();
    return base::fail(std::move(started).error());
}

void BlockingPool::worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // dropped outside the lock
            lock.lock();
            continue;
        }
        if (m_stopping) break;
        ++m_idle;
        // The result is the predicate's value even at the timeout, so a wake-up handed over at the
        // last moment is still taken.
        const bool woken = m_ready.wait_for(lock, std::chrono::milliseconds(m_keep_alive_ms),
                                            [this] { return m_notified > 0 || m_stopping; });
        if (woken && m_notified > 0) {
            --m_notified;  // the submitter already took us off the idle count
            continue;
        }
        --m_idle;
        if (woken) continue;  // stopping: finish the queue first
        break;
    }
    --m_threads;
    // Notifying under the lock keeps the destructor from returning until this thread has let go of
    // the mutex.
    m_gone.notify_all();
}

}  // namespace tulmo::core
