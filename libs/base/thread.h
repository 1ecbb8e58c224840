#pragma once

// Named threads. Every thread of the system is created here: a 2 MiB stack,
// the full "tulmo-…" name kept for logs and panic lines, the first 15 bytes
// given to the OS (its limit), and a catch-all at the top so that a panic or a
// stray exception ends only that thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::base {

inline constexpr std::size_t kThreadStackBytes = 2 * 1024 * 1024;

class Thread {
  public:
    Thread() = default;
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A joinable thread that was never joined is detached here.
    ~Thread();

    // Starts `body` on a new thread called `name`. Fails with the system error
    // when the thread cannot be created.
    static Result<Thread> spawn(std::string name, std::function<void()> body);
    // Starts a thread that is detached at once.
    static Status spawn_detached(std::string name, std::function<void()> body);

    bool joinable() const { return m_handle != 0; }
    void join();
    void detach();
    const std::string& name() const { return m_name; }

  private:
    unsigned long m_handle = 0;  // pthread_t
    std::string m_name;
};

// The full name of the calling thread: as given to Thread::spawn, "main" for
// the thread that called `mark_main_thread`, "?" otherwise.
std::string_view current_thread_name();
void mark_main_thread();

// The OS-visible name: the first 15 bytes, cut back to a whole UTF-8 sequence.
std::string os_thread_name(std::string_view full);

}  // namespace tulmo::base
