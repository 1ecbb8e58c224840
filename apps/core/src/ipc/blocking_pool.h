#pragma once

// The blocking pool: where the pipe's request handling runs, off the I/O
// thread. Threads are made on demand, up to a limit, through base's Thread
// (named, 2 MiB stack, panics caught at the top), and end after a while
// without work. A job that arrives while every thread is busy and the limit
// is reached waits for the next free thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/error.h"

namespace tulmo::core {

// Each pending request holds one thread while it waits for the Controller
// lock, so the limit bounds how many connections can wait at once.
inline constexpr std::size_t kBlockingPoolThreads = 512;
// An idle thread stays this long: a burst of requests reuses threads instead
// of creating one per request.
inline constexpr int kBlockingPoolKeepAliveMs = 10'000;

class BlockingPool {
  public:
    using Job = std::move_only_function<void()>;

    explicit BlockingPool(std::string thread_name, std::size_t max_threads = kBlockingPoolThreads,
                          int keep_alive_ms = kBlockingPoolKeepAliveMs);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Waits for the queued and running jobs and for every thread to end (the
    // core's pools are never destroyed; tests' are).
    ~BlockingPool();

    // Queues `job`. Fails only when no thread exists and none can be made;
    // the job is then dropped. A job must not let an exception escape.
    base::Status submit(Job job);

    std::size_t thread_count() const;

  private:
    void worker();

    const std::string m_name;
    const std::size_t m_max;
    const int m_keep_alive_ms;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_gone;  // a thread ended
    std::deque<Job> m_jobs;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;      // threads waiting for a job
    std::size_t m_notified = 0;  // wake-ups handed to idle threads, not yet taken
    bool m_stopping = false;
};

}  // namespace tulmo::core
