#include "platform/job.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/thread.h"
#include "platform/process_internal.h"

namespace tulmo::platform {

using base::errno_error;
using base::Error;
using base::fail;

namespace {

// Room for any pid in the environment marker, filled in by the child.
constexpr std::size_t kMarkerDigits = 20;

// Where a child failed before its program ran, reported through the error pipe.
enum ChildStep : int {
    kStepGroup = 1,
    kStepDeathSignal,
    kStepMemory,
    kStepStdio,
    kStepFolder,
    kStepFilter,
    kStepExec,
};

const char* step_text(int step) {
    switch (step) {
        case kStepGroup:
            return "süreç grubu kurulamadı";
        case kStepDeathSignal:
            return "ebeveyn ölüm sinyali kurulamadı";
        case kStepMemory:
            return "bellek sınırı konamadı";
        case kStepStdio:
            return "standart tanımlayıcılar kurulamadı";
        case kStepFolder:
            return "çalışma klasörüne geçilemedi";
        case kStepFilter:
            return "süreç sınırı (seccomp) konamadı";
        default:
            return "program çalıştırılamadı";
    }
}

// Everything the child needs, made before the vfork: after it, in the memory
// of a multi-threaded process, the child may only make async-signal-safe
// calls, and writes nothing the parent still needs.
struct Prepared {
    ExecVectors vec;
    char* marker_digits = nullptr;
    // Descriptors from 3 up left open, sorted; whether each loses close-on-exec.
    std::vector<int> open_fds;
    std::vector<char> clear_cloexec;
    StdioMode modes[3] = {StdioMode::inherit, StdioMode::inherit, StdioMode::inherit};
    int capture_fd = -1;
    int capture_err_fd = -1;
    int error_fd = -1;
    bool limit_memory = false;
    rlimit memory{};
    std::vector<sock_filter> filter;
    bool use_filter = false;
    std::string cwd;
    bool use_cwd = false;
    pid_t parent = 0;
};

// The seccomp program of the one-process limit; `exec_path` is the one
// pointer execve is allowed with.
base::Result<std::vector<sock_filter>> build_filter(const char* exec_path) {
    scmp_filter_ctx ctx = ::seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return fail("süreç sınırı (seccomp) hazırlanamadı");
    struct Release {
        scmp_filter_ctx c;
        ~Release() { ::seccomp_release(c); }
    } release{ctx};
    const auto ptr = static_cast<scmp_datum_t>(reinterpret_cast<std::uintptr_t>(exec_path));
    int rc = ::seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 0);  // set by the child itself
    if (rc == 0) rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fork), 0);
    if (rc == 0) rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(vfork), 0);
    if (rc == 0) {
        rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    }
    if (rc == 0) rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (rc == 0) {
        rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 1,
                                SCMP_A0(SCMP_CMP_NE, ptr));
    }
    if (rc == 0) rc = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execveat), 0);
    if (rc != 0) return fail(errno_error("süreç sınırı (seccomp) hazırlanamadı", -rc));

    UniqueFd mem(::memfd_create("tulmo-seccomp", MFD_CLOEXEC));
    if (!mem) return fail(errno_error("süreç sınırı (seccomp) hazırlanamadı", errno));
    rc = ::seccomp_export_bpf(ctx, mem.get());
    if (rc != 0) return fail(errno_error("süreç sınırı (seccomp) hazırlanamadı", -rc));
    off_t size = ::lseek(mem.get(), 0, SEEK_END);
    if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
        return fail("süreç sınırı (seccomp) hazırlanamadı");
    }
    std::vector<sock_filter> prog(static_cast<std::size_t>(size) / sizeof(sock_filter));
    if (::pread(mem.get(), prog.data(), static_cast<std::size_t>(size), 0) != size) {
        return fail(errno_error("süreç sınırı (seccomp) hazırlanamadı", errno));
    }
    return prog;
}

[[noreturn]] void child_fail(const Prepared& p, int step) {
    int msg[2] = {step, errno};
    ssize_t ignored = ::write(p.error_fd, msg, sizeof msg);
    (void)ignored;
    ::_exit(127);
}

// A descriptor not below 3, so that a dup2 onto 0..2 never hits its source.
int above_stdio(int fd) {
    if (fd >= 3 || fd < 0) return fd;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Runs in the vforked child: async-signal-safe calls only, no allocation.
[[noreturn]] void child_main(const Prepared& p) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::setpgid(0, 0) != 0) child_fail(p, kStepGroup);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_fail(p, kStepDeathSignal);
    // The spawner's process may have died before the line above took effect.
    if (::getppid() != p.parent) ::_exit(127);

    // The marker: our own pid, which is the group id.
    {
        char digits[kMarkerDigits];
        unsigned long v = static_cast<unsigned long>(::getpid());
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < kMarkerDigits - 1);
        for (std::size_t i = 0; i < n; ++i) p.marker_digits[i] = digits[n - 1 - i];
        p.marker_digits[n] = '\0';
    }

    if (p.limit_memory && ::setrlimit(RLIMIT_AS, &p.memory) != 0) child_fail(p, kStepMemory);

    for (int target = 0; target < 3; ++target) {
        int src = -1;
        if (p.modes[target] == StdioMode::null) {
            src = above_stdio(::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        } else if (p.modes[target] == StdioMode::capture) {
            src = above_stdio(target == 2 ? p.capture_err_fd : p.capture_fd);
        } else {
            continue;
        }
        if (src < 0 || ::dup2(src, target) < 0) child_fail(p, kStepStdio);
    }
    // Everything from 3 up is closed except the kept descriptors (which lose
    // close-on-exec) and the error pipe (which keeps it).
    unsigned int next = 3;
    for (std::size_t i = 0; i < p.open_fds.size(); ++i) {
        const auto fd = static_cast<unsigned int>(p.open_fds[i]);
        if (fd > next) ::close_range(next, fd - 1, 0);
        if (p.clear_cloexec[i] && ::fcntl(p.open_fds[i], F_SETFD, 0) != 0) {
            child_fail(p, kStepStdio);
        }
        next = fd + 1;
    }
    ::close_range(next, ~0U, 0);

    if (p.use_cwd && ::chdir(p.cwd.c_str()) != 0) child_fail(p, kStepFolder);

    if (p.use_filter) {
        sock_fprog prog{static_cast<unsigned short>(p.filter.size()),
                        const_cast<sock_filter*>(p.filter.data())};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0) {
            child_fail(p, kStepFilter);
        }
    }
    ::execve(p.vec.path.c_str(), p.vec.argv.data(), p.vec.envp.data());
    child_fail(p, kStepExec);
}

struct SpawnedChild {
    pid_t pid = 0;
    UniqueFd pidfd;
    UniqueFd stdout_read;
    UniqueFd stderr_read;
};

// On the spawner thread: prepares, starts the child, and waits for the exec.
base::Result<SpawnedChild> fork_job_child(const SpawnOptions& options, const JobLimits& limits) {
    const std::string shown = options.argv.empty() ? std::string() : options.argv[0];
    if (options.stdin_mode == StdioMode::capture) {
        return fail("{} başlatılamadı: standart girdi yakalanamaz", shown);
    }
    Prepared p;
    p.vec = TULMO_TRY(make_exec_vectors(options));
    std::erase_if(p.vec.env, [](const std::string& e) {
        return e.starts_with(std::string(kJobEnvVar) + "=");
    });
    p.vec.env.push_back(std::string(kJobEnvVar) + "=" + std::string(kMarkerDigits, '0'));
    p.vec.seal();
    p.marker_digits = p.vec.env.back().data() + std::strlen(kJobEnvVar) + 1;
    const std::vector<int> keep = TULMO_TRY(sorted_keep_fds(options.keep_fds));
    p.modes[0] = options.stdin_mode;
    p.modes[1] = options.stdout_mode;
    p.modes[2] = options.stderr_mode;
    if (limits.memory_bytes) {
        p.limit_memory = true;
        p.memory.rlim_cur = p.memory.rlim_max = static_cast<rlim_t>(*limits.memory_bytes);
    }
    if (limits.single_process) {
        p.filter = TULMO_TRY(build_filter(p.vec.path.c_str()));
        p.use_filter = true;
    }
    if (options.cwd) {
        p.cwd = options.cwd->string();
        p.use_cwd = true;
    }
    p.parent = ::getpid();

    UniqueFd out_read, out_write;
    if (options.stdout_mode == StdioMode::capture) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return fail(errno_error(fmt::format("{} başlatılamadı", shown), errno));
        }
        out_read.reset(fds[0]);
        out_write.reset(fds[1]);
        p.capture_fd = out_write.get();
    }
    UniqueFd err_out_read, err_out_write;
    if (options.stderr_mode == StdioMode::capture) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return fail(errno_error(fmt::format("{} başlatılamadı", shown), errno));
        }
        err_out_read.reset(fds[0]);
        err_out_write.reset(fds[1]);
        p.capture_err_fd = err_out_write.get();
    }
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        return fail(errno_error(fmt::format("{} başlatılamadı", shown), errno));
    }
    UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
    if (err_write.get() < 3) err_write.reset(::fcntl(err_write.get(), F_DUPFD_CLOEXEC, 3));
    if (!err_write) return fail(errno_error(fmt::format("{} başlatılamadı", shown), errno));
    p.error_fd = err_write.get();
    for (int fd : keep) {
        if (fd == p.error_fd) continue;  // cannot be: it was free until just now
        p.open_fds.push_back(fd);
        p.clear_cloexec.push_back(1);
    }
    auto at = std::lower_bound(p.open_fds.begin(), p.open_fds.end(), p.error_fd);
    p.clear_cloexec.insert(p.clear_cloexec.begin() + (at - p.open_fds.begin()), 0);
    p.open_fds.insert(at, p.error_fd);

    // vfork, not fork: the child borrows the process's memory until its exec
    // instead of copying the page tables of the whole process, which holds up
    // every thread that touches memory meanwhile (the audio threads then miss
    // their packets). This thread waits until the exec. Every signal stays
    // blocked across it: none of the process's handlers may run in the child,
    // which puts them back to the default before it unblocks.
    sigset_t all, old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    const pid_t pid = ::vfork();
    if (pid == 0) child_main(p);
    const int vfork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (pid < 0) return fail(errno_error(fmt::format("{} başlatılamadı", shown), vfork_errno));

    err_write.reset();
    out_write.reset();
    err_out_write.reset();
    int msg[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(err_read.get(), msg, sizeof msg);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        return fail(Error(fmt::format("{} başlatılamadı", shown), step_text(msg[0]))
                        .add_cause(base::errno_text(msg[1])));
    }
    auto pidfd = open_pidfd(pid);
    if (!pidfd) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(pidfd.error().context(fmt::format("{} başlatılamadı", shown)));
    }
    return SpawnedChild{pid, std::move(*pidfd), std::move(out_read), std::move(err_out_read)};
}

// The one long-lived thread that forks every job child (see job.h).
class Spawner {
  public:
    base::Result<SpawnedChild> run(const SpawnOptions& options, const JobLimits& limits) {
        Request req{&options, &limits, std::nullopt};
        std::unique_lock lock(m_mutex);
        if (!m_started) {
            auto started = base::Thread::spawn_detached("tulmo-spawner", [this] { loop(); });
            if (!started) {
                return fail(started.error().context("iş süreci başlatıcısı oluşturulamadı"));
            }
            m_started = true;
        }
        m_queue.push_back(&req);
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return req.result.has_value(); });
        return std::move(*req.result);
    }

  private:
    struct Request {
        const SpawnOptions* options;
        const JobLimits* limits;
        std::optional<base::Result<SpawnedChild>> result;
    };

    [[noreturn]] void loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return !m_queue.empty(); });
            Request* req = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            auto result = fork_job_child(*req->options, *req->limits);
            lock.lock();
            req->result = std::move(result);
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Request*> m_queue;
    bool m_started = false;
};

Spawner& spawner() {
    static Spawner* s = new Spawner;  // lives as long as the process
    return *s;
}

}  // namespace

Job& Job::operator=(Job&& o) noexcept {
    if (this != &o) {
        close();
        m_limits = o.m_limits;
        m_children = std::move(o.m_children);
    }
    return *this;
}

base::Result<Process> Job::spawn(const SpawnOptions& options) {
    auto child = TULMO_TRY(spawner().run(options, m_limits));
    auto state = std::make_shared<ChildState>();
    state->pid = child.pid;
    state->pidfd = std::move(child.pidfd);
    state->job_member = true;
    m_children.push_back(state);
    return Process(std::move(state), std::move(child.stdout_read), std::move(child.stderr_read));
}

void Job::close() {
    for (auto& child : m_children) {
        {
            std::lock_guard lock(child->mutex);
            // The unreaped leader keeps the group id from being reused.
            if (!child->reaped) ::kill(-child->pid, SIGKILL);
        }
        reap_child(*child);
    }
    m_children.clear();
}

bool in_job() {
    const char* v = std::getenv(kJobEnvVar);
    if (!v || !*v) return false;
    char* end = nullptr;
    long id = std::strtol(v, &end, 10);
    return end && *end == '\0' && id > 0 && static_cast<pid_t>(id) == ::getpgrp();
}

}  // namespace tulmo::platform
