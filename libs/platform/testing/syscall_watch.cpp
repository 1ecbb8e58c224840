/*
 * Counts chosen system calls by trapping them with a seccomp filter and making them again from a
 * SIGSYS handler. The filter belongs to a thread, the handler and the counters to the whole
 * process, and a thread-local flag set by the scope decides whether a trapped call is counted. The
 * repeated call goes through one assembly function whose address the filter lets pass; without
 * that exception it would trap again without end. The handler has to be in place before the
 * filter, since an unhandled SIGSYS ends the process.
 */
#include "platform/testing/syscall_watch.h"

#include <atomic>
#include <csignal>
#include <cstddef>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define TULMO_SYSCALL_WATCH 0
#else
#define TULMO_SYSCALL_WATCH 1
#endif

#if TULMO_SYSCALL_WATCH
// The handler makes the trapped call again from here; the filter lets a call
// whose return address is this function's end through.
asm(".text\n"
    ".globl tulmo_watch_syscall\n"
    ".type tulmo_watch_syscall,@function\n"
    "tulmo_watch_syscall:\n"
    "  mov %rdi, %rax\n"
    "  mov %rsi, %rdi\n"
    "  mov %rdx, %rsi\n"
    "  mov %rcx, %rdx\n"
    "  mov %r8, %r10\n"
    "  mov %r9, %r8\n"
    "  mov 8(%rsp), %r9\n"
    "  syscall\n"
    ".globl tulmo_watch_syscall_end\n"
    "tulmo_watch_syscall_end:\n"
    "  ret\n"
    ".size tulmo_watch_syscall, .-tulmo_watch_syscall\n");
// The C arguments move to where the kernel expects them: the number from rdi to rax, the rest one
// place along, the last from the stack. The result is the kernel's raw value, so an error is a
// negative code and errno is left alone.
extern "C" long tulmo_watch_syscall(long nr, long a, long b, long c, long d, long e, long f);
// The address just after the syscall instruction, which is what the kernel shows the filter as the
// instruction pointer.
extern "C" char tulmo_watch_syscall_end[];
#endif

namespace tulmo::platform::testing {
namespace {

thread_local bool t_watching = false;
std::atomic<std::uint64_t> g_futex{0}, g_read{0}, g_write{0}, g_openat{0}, g_fsync{0}, g_sleep{0};

#if TULMO_SYSCALL_WATCH
// Runs inside a signal handler, so it only does atomic additions and takes no lock.
void note(long nr) {
    switch (nr) {
        case SYS_futex:
            g_futex.fetch_add(1, std::memory_order_relaxed);
            break;
        case SYS_read:
            g_read.fetch_add(1, std::memory_order_relaxed);
            break;
        case SYS_write:
            g_write.fetch_add(1, std::memory_order_relaxed);
            break;
        case SYS_openat:
            g_openat.fetch_add(1, std::memory_order_relaxed);
            break;
        case SYS_fsync:
            g_fsync.fetch_add(1, std::memory_order_relaxed);
            break;
        case SYS_clock_nanosleep:
            g_sleep.fetch_add(1, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void on_sigsys(int, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* g = uc->uc_mcontext.gregs;
    const long nr = info->si_syscall;
    if (t_watching) note(nr);
    // The result goes into the saved rax, so when the handler returns the interrupted code sees it
    // as if its own syscall instruction had produced it.
    g[REG_RAX] = tulmo_watch_syscall(nr, g[REG_RDI], g[REG_RSI], g[REG_RDX], g[REG_R10], g[REG_R8],
                                     g[REG_R9]);
}

bool install_handler() {
    // Done once per process; later callers on other threads get the first result, a failure
    // included.
    static const bool done = [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_sigsys;
        // SA_NODEFER keeps SIGSYS unblocked while the handler runs; a trap raised while it is
        // blocked would kill the process.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        return sigaction(SIGSYS, &sa, nullptr) == 0;
    }();
    return done;
}
#endif

}  // namespace

bool install_syscall_watch() {
#if TULMO_SYSCALL_WATCH
    if (!install_handler()) return false;
    const auto ip = reinterpret_cast<std::uintptr_t>(tulmo_watch_syscall_end);
    // The filter compares 32-bit words, so the address is split: 0x555555556010 gives hi 0x5555
    // and lo 0x55556010.
    const auto lo = static_cast<std::uint32_t>(ip), hi = static_cast<std::uint32_t>(ip >> 32);
    constexpr std::uint32_t kArch = offsetof(seccomp_data, arch);
    constexpr std::uint32_t kNr = offsetof(seccomp_data, nr);
    constexpr std::uint32_t kIpLo = offsetof(seccomp_data, instruction_pointer);
    constexpr std::uint32_t kIpHi = kIpLo + 4;
    // Jump offsets count from the next instruction. The six number tests step down from 6 to 1 so
    // that each match lands on the final TRAP, and no match falls to the ALLOW before it. Another
    // trapped call needs one more test, every offset above it raised by one, and a case in note().
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The handler's own call: let through.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpHi),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, hi, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIpLo),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, lo, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
    // Without this an unprivileged thread may not install a filter. It cannot be undone for the
    // thread.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#else
    return false;
#endif
}

// The earlier value is kept so that scopes nest: when an inner one ends, the outer still counts.
// Both ends must run on the same thread, as the flag is thread-local.
SyscallScope::SyscallScope() : m_outer(t_watching) { t_watching = true; }
SyscallScope::~SyscallScope() { t_watching = m_outer; }

SyscallCounts syscall_counts() {
    auto r = [](const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_relaxed); };
    // The order must follow the fields of SyscallCounts. Each counter is loaded on its own, so
    // calls still running on other threads may show in one and not yet in another.
    return {r(g_futex), r(g_read), r(g_write), r(g_openat), r(g_fsync), r(g_sleep)};
}

void reset_syscall_counts() {
    for (auto* a : {&g_futex, &g_read, &g_write, &g_openat, &g_fsync, &g_sleep})
        a->store(0, std::memory_order_relaxed);
}

}  // namespace tulmo::platform::testing
