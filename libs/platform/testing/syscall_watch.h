#pragma once

// Test-only watch on the system calls an audio thread's block makes. A
// thread installs it on itself (a seccomp filter that traps futex, read,
// write, openat, fsync and clock_nanosleep, and a SIGSYS handler that counts
// the call and then makes it), and the calls made while it is inside a
// `SyscallScope` are counted. Once installed the filter stays for the
// thread's life (and its children's), so a test installs it on a thread of
// its own. Not available under the sanitizers, which own the signals.

#include <cstdint>

namespace tulmo::platform::testing {

struct SyscallCounts {
    std::uint64_t futex = 0, read = 0, write = 0, openat = 0, fsync = 0, clock_nanosleep = 0;
    std::uint64_t total() const { return futex + read + write + openat + fsync + clock_nanosleep; }
};

// On the calling thread; false when seccomp or the handler is unavailable.
bool install_syscall_watch();

// Marks the calling thread as inside a block for its lifetime.
class SyscallScope {
  public:
    SyscallScope();
    ~SyscallScope();
    SyscallScope(const SyscallScope&) = delete;
    SyscallScope& operator=(const SyscallScope&) = delete;

  private:
    bool m_outer;
};

// Calls counted inside scopes since the last reset (all threads).
SyscallCounts syscall_counts();
void reset_syscall_counts();

}  // namespace tulmo::platform::testing
