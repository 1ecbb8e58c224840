#include "platform/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/folders.h"
#include "base/thread.h"
#include "platform/process_internal.h"

extern char** environ;

static_assert(SIGKILL == tulmo::platform::kSigKill);

namespace fs = std::filesystem;

namespace tulmo::platform {

using base::errno_error;
using base::Error;
using base::fail;

int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return -WTERMSIG(wait_status);
    return INT_MIN;
}

namespace {

int status_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return -info.si_status;  // CLD_KILLED, CLD_DUMPED
}

// Waits for an orphaned child in the background so it never stays a zombie.
void reap_in_background(std::shared_ptr<ChildState> child) {
    auto started = base::Thread::spawn_detached("tulmo-reaper", [child] {
        std::lock_guard lock(child->mutex);
        if (child->reaped) return;
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child->pidfd.get()),
                        &info, WEXITED) != 0 &&
               errno == EINTR) {
        }
        child->reaped = true;
    });
    (void)started;  // without a thread the child is reaped when we exit
}

}  // namespace

base::Result<UniqueFd> open_pidfd(pid_t pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return fail(errno_error("süreç tutamacı açılamadı", errno));
    return UniqueFd(static_cast<int>(fd));  // pidfds are always close-on-exec
}

base::Result<std::optional<int>> observe_child(ChildState& child, int timeout_ms) {
    {
        std::lock_guard lock(child.mutex);
        if (child.status) return child.status;
    }
    auto ready = TULMO_TRY(poll_one(child.pidfd.get(), POLLIN, timeout_ms));
    std::lock_guard lock(child.mutex);
    if (child.status) return child.status;
    if (ready == 0) return std::optional<int>();
    siginfo_t info{};
    int flags = WEXITED | WNOHANG | (child.job_member ? WNOWAIT : 0);
    int rc;
    do {
        rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()), &info,
                      flags);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno_error("süreç beklenemedi", errno));
    if (info.si_pid == 0) return std::optional<int>();
    child.status = status_of(info);
    if (!child.job_member) child.reaped = true;
    return child.status;
}

void reap_child(ChildState& child) {
    std::lock_guard lock(child.mutex);
    if (child.reaped) return;
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd.get()), &info,
                      WEXITED);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && !child.status) child.status = status_of(info);
    child.reaped = true;
}

Process::Process(std::shared_ptr<ChildState> state, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : m_state(std::move(state)),
      m_stdout(std::move(stdout_pipe)),
      m_stderr(std::move(stderr_pipe)) {}

Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        Process old(std::move(*this));
        m_state = std::move(o.m_state);
        m_stdout = std::move(o.m_stdout);
        m_stderr = std::move(o.m_stderr);
    }
    return *this;
}

Process::~Process() {
    if (!m_state || m_state->job_member) return;
    bool reaped;
    {
        std::lock_guard lock(m_state->mutex);
        reaped = m_state->reaped;
    }
    if (!reaped && !try_wait().value_or(std::nullopt)) reap_in_background(std::move(m_state));
}

std::int32_t Process::pid() const { return m_state ? m_state->pid : 0; }

base::Result<std::optional<int>> Process::try_wait() { return wait_for(0); }

base::Result<std::optional<int>> Process::wait_for(int timeout_ms) {
    if (!m_state) return fail("süreç yok");
    return observe_child(*m_state, timeout_ms);
}

base::Result<int> Process::wait() {
    auto st = TULMO_TRY(wait_for(-1));
    if (!st) return fail("süreç beklenemedi");
    return *st;
}

base::Status Process::kill(int sig) {
    if (!m_state) return fail("süreç yok");
    std::lock_guard lock(m_state->mutex);
    if (m_state->reaped) return {};
    if (::syscall(SYS_pidfd_send_signal, m_state->pidfd.get(), sig, nullptr, 0) != 0 &&
        errno != ESRCH) {
        return fail(errno_error("sürece sinyal gönderilemedi", errno));
    }
    return {};
}

base::Status Process::kill_group(int sig) {
    if (!m_state) return fail("süreç yok");
    std::lock_guard lock(m_state->mutex);
    if (m_state->reaped) return {};
    if (::kill(-m_state->pid, sig) != 0 && errno != ESRCH)
        return fail(errno_error("süreç grubuna sinyal gönderilemedi", errno));
    return {};
}

base::Result<std::string> find_program(const std::string& name,
                                       const std::vector<std::string>* env) {
    if (name.empty()) return fail("program adı boş");
    if (name.find('/') != std::string::npos) return name;
    std::string path_var = "/usr/local/bin:/usr/bin:/bin";
    if (env) {
        for (const auto& e : *env) {
            if (e.starts_with("PATH=")) path_var = e.substr(5);
        }
    } else if (const char* p = std::getenv("PATH")) {
        path_var = p;
    }
    std::size_t start = 0;
    while (start <= path_var.size()) {
        std::size_t end = path_var.find(':', start);
        if (end == std::string::npos) end = path_var.size();
        std::string dir = path_var.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return fail(errno_error(fmt::format("{} başlatılamadı", name), ENOENT));
}

base::Result<fs::path> current_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error("programın yolu bulunamadı", ec.message()));
    return p;
}

void ExecVectors::seal() {
    argv.clear();
    envp.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
}

base::Result<ExecVectors> make_exec_vectors(const SpawnOptions& options) {
    if (options.argv.empty()) return fail("program adı boş");
    ExecVectors v;
    v.path = TULMO_TRY(find_program(options.argv[0], options.env ? &*options.env : nullptr));
    v.args = options.argv;
    if (options.env) {
        v.env = *options.env;
    } else {
        for (char** e = environ; e && *e; ++e) v.env.emplace_back(*e);
    }
    v.seal();
    return v;
}

base::Result<std::vector<int>> sorted_keep_fds(const std::vector<int>& keep) {
    std::vector<int> out = keep;
    for (int fd : out) {
        if (fd < 3) return fail("aktarılacak tanımlayıcı geçersiz: {}", fd);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

struct SpawnAttrs {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttrs() {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttrs() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnAttrs(const SpawnAttrs&) = delete;
    SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

int add_stdio(posix_spawn_file_actions_t* actions, StdioMode mode, int target, int capture_fd) {
    switch (mode) {
        case StdioMode::inherit:
            return 0;
        case StdioMode::null:
            return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                      target == 0 ? O_RDONLY : O_WRONLY, 0);
        case StdioMode::capture:
            return ::posix_spawn_file_actions_adddup2(actions, capture_fd, target);
    }
    return EINVAL;
}

}  // namespace

base::Result<Process> spawn_process(const SpawnOptions& options) {
    auto vectors = TULMO_TRY(make_exec_vectors(options));
    auto keep = TULMO_TRY(sorted_keep_fds(options.keep_fds));
    const std::string shown = options.argv[0];
    if (options.stdin_mode == StdioMode::capture) {
        return fail("{} başlatılamadı: standart girdi yakalanamaz", shown);
    }

    UniqueFd out_read, out_write, err_read, err_write;
    for (auto [mode, read_end, write_end] :
         {std::tuple{options.stdout_mode, &out_read, &out_write},
          std::tuple{options.stderr_mode, &err_read, &err_write}}) {
        if (mode != StdioMode::capture) continue;
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
            return fail(errno_error(fmt::format("{} başlatılamadı", shown), errno));
        }
        read_end->reset(p[0]);
        write_end->reset(p[1]);
    }

    SpawnAttrs sa;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    if (options.new_process_group && !options.new_session) flags |= POSIX_SPAWN_SETPGROUP;
    int rc = ::posix_spawnattr_setflags(&sa.attr, flags);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&sa.attr, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&sa.attr, &all);
    if (rc == 0) rc = add_stdio(&sa.actions, options.stdin_mode, 0, -1);
    if (rc == 0) rc = add_stdio(&sa.actions, options.stdout_mode, 1, out_write.get());
    if (rc == 0) rc = add_stdio(&sa.actions, options.stderr_mode, 2, err_write.get());
    // Kept descriptors: dup2 onto themselves clears close-on-exec; everything
    // else from 3 up is closed, whoever opened it.
    int next = 3;
    for (int fd : keep) {
        for (int gap = next; rc == 0 && gap < fd; ++gap) {
            rc = ::posix_spawn_file_actions_addclose(&sa.actions, gap);
        }
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&sa.actions, fd, fd);
        next = fd + 1;
    }
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&sa.actions, next);
    if (rc == 0 && options.cwd) {
        rc = ::posix_spawn_file_actions_addchdir_np(&sa.actions, options.cwd->c_str());
    }
    if (rc != 0) return fail(errno_error(fmt::format("{} başlatılamadı", shown), rc));

    pid_t pid = 0;
    rc = ::posix_spawn(&pid, vectors.path.c_str(), &sa.actions, &sa.attr, vectors.argv.data(),
                       vectors.envp.data());
    if (rc != 0) return fail(errno_error(fmt::format("{} başlatılamadı", shown), rc));

    auto state = std::make_shared<ChildState>();
    state->pid = pid;
    auto pidfd = open_pidfd(pid);
    if (!pidfd) {
        // Cannot happen for our own unreaped child short of running out of
        // descriptors; do not leave it running unwatched.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(pidfd.error().context(fmt::format("{} başlatılamadı", shown)));
    }
    state->pidfd = std::move(*pidfd);
    return Process(std::move(state), std::move(out_read), std::move(err_read));
}

base::Status spawn_detached(SpawnOptions options) {
    options.new_session = true;
    if (options.stdout_mode == StdioMode::capture) options.stdout_mode = StdioMode::null;
    if (options.stderr_mode == StdioMode::capture) options.stderr_mode = StdioMode::null;
    auto child = TULMO_TRY(spawn_process(options));
    (void)child;  // dropped: reaped in the background when it ends
    return {};
}

base::Result<CapturedRun> run_captured(SpawnOptions options, int timeout_ms) {
    options.stdout_mode = StdioMode::capture;
    auto child = TULMO_TRY(spawn_process(options));
    UniqueFd out = child.take_stdout();
    const std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
    auto left = [&]() -> int {
        if (deadline < 0) return -1;
        return static_cast<int>(std::max<std::int64_t>(0, deadline - monotonic_ms()));
    };
    CapturedRun run;
    std::array<char, 8192> buf{};
    for (;;) {
        auto ready = poll_one(out.get(), POLLIN, left());
        if (ready && *ready == 0) {
            (void)child.kill();
            (void)child.wait();
            return fail("{} zaman aşımına uğradı", options.argv[0]);
        }
        ssize_t n = ::read(out.get(), buf.data(), buf.size());
        if (n > 0) {
            run.output.append(buf.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // end of output (or a read error: the child's status tells the rest)
    }
    auto status = TULMO_TRY(child.wait_for(left()));
    if (!status) {
        (void)child.kill();
        (void)child.wait();
        return fail("{} zaman aşımına uğradı", options.argv[0]);
    }
    run.status = *status;
    return run;
}

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                    [&](const auto& o) { return o.first == name; });
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
    return out;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const std::string path = base::env_var("PATH").value_or("");
    std::string_view rest = path;
    while (true) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (dir.is_absolute()) {
            const auto candidate = dir / std::string(name);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace tulmo::platform
