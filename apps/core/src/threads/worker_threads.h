#pragma once

// The machinery of the core's thread table: the join list of the threads
// that shutdown waits for, and the two rules for a thread that cannot be
// created, fatal (a panic on the main thread, recorded by the panic hook) or
// a failed start-up (an error that run_core returns).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/thread.h"

namespace tulmo::core {

// A join of this length or more is logged: long enough that it shows a
// thread slow to notice the quit flag, rare enough to stay out of the way.
inline constexpr std::int64_t kSlowJoinMs = 150;

// The kept threads, in start order.
class JoinList {
  public:
    void add(base::Thread thread);
    std::size_t size() const { return m_threads.size(); }
    std::vector<std::string> names() const;

    // Joins every thread in list order with no time limit, logging
    // "kapanış: {} {} ms bekletti" for each wait of kSlowJoinMs or more.
    // Returns the whole milliseconds spent, from before the first join.
    std::int64_t join_all();

  private:
    std::vector<base::Thread> m_threads;
};

// The system's part of an error (its innermost cause, else its text): what
// follows a thread's label when it cannot be created.
std::string system_error_text(const base::Error& error);

// A thread whose creation failure fails start-up with the system error. Kept
// in `keep` when given, else detached at once.
base::Status start_thread(JoinList* keep, std::string name, std::function<void()> body);

// A thread whose creation failure is fatal: a panic on the calling (main)
// thread with "<label>: <system error>", which ends the process abnormally.
void start_thread_or_die(JoinList* keep, std::string name, std::string_view label,
                         std::function<void()> body);

}  // namespace tulmo::core
