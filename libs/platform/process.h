#pragma once

// Process creation: the stand-in for CreateProcessW.
//
// A child gets an argument vector, never a shell command line, so arguments
// with blanks or quotes reach it unchanged. Every descriptor of ours is
// close-on-exec, and a spawn also closes every descriptor from 3 up in the
// child except those listed in `keep_fds`, so a child inherits only what it is
// handed (whoever opened a descriptor without close-on-exec). The child starts
// with an empty signal mask and default signal actions (SIGPIPE included,
// which we ignore).
//
// Exit status: the exit code for a child that exited, the negative signal
// number for one that a signal ended (-9 for SIGKILL, -11 for SIGSEGV).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform {

enum class StdioMode {
    inherit,  // our own descriptor
    null,     // /dev/null
    capture,  // a pipe whose reading end Process::take_stdout / take_stderr gives
              // (standard output and standard error only)
};

// SIGKILL, without the signal header.
inline constexpr int kSigKill = 9;

struct SpawnOptions {
    // argv[0] is the program: a path when it contains '/', else a name
    // looked up in PATH. It is also the child's argv[0].
    std::vector<std::string> argv;
    // The child's whole environment; our own when not given.
    std::optional<std::vector<std::string>> env;
    // The child's working folder; ours when not given.
    std::optional<std::filesystem::path> cwd;
    StdioMode stdin_mode = StdioMode::inherit;
    StdioMode stdout_mode = StdioMode::inherit;
    StdioMode stderr_mode = StdioMode::inherit;
    // Descriptors (3 and up) the child inherits under the same numbers.
    std::vector<int> keep_fds;
    // A new session (setsid): no controlling terminal, its own process group,
    // so it outlives us and our terminal.
    bool new_session = false;
    // A process group of its own (its id the child's pid), so that
    // kill_group reaches whatever the child starts in turn.
    bool new_process_group = false;
};

// Bookkeeping of one child, shared by its Process and, for a job's child, the
// Job that reaps it.
struct ChildState;

// A started child. Dropping a Process whose child still runs neither waits
// nor kills: the child is reaped in the background when it ends (never left
// as a zombie). A job's child is reaped by its Job.
class Process {
  public:
    Process() = default;
    explicit Process(std::shared_ptr<ChildState> state, UniqueFd stdout_pipe = {},
                     UniqueFd stderr_pipe = {});
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    bool valid() const { return m_state != nullptr; }
    std::int32_t pid() const;
    // The exit status when the child has ended; nothing while it runs.
    base::Result<std::optional<int>> try_wait();
    // Waits up to `timeout_ms` (negative: no limit); nothing on time-out.
    base::Result<std::optional<int>> wait_for(int timeout_ms);
    base::Result<int> wait();
    // Sends `sig` (SIGKILL by default) unless the child has already been reaped.
    base::Status kill(int sig = kSigKill);
    // Sends `sig` to the child's process group (a child started with
    // new_process_group or new_session), unless the child has been reaped:
    // until then its pid, and so the group's id, cannot be reused.
    base::Status kill_group(int sig = kSigKill);
    // The reading end of the captured standard output (once).
    UniqueFd take_stdout() { return std::move(m_stdout); }
    // The reading end of the captured standard error (once).
    UniqueFd take_stderr() { return std::move(m_stderr); }

  private:
    std::shared_ptr<ChildState> m_state;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// Starts a child with posix_spawn. Fails with "{} başlatılamadı" (the program)
// over the system error, also when the program cannot be executed.
base::Result<Process> spawn_process(const SpawnOptions& options);

// Starts a child that is not ours to wait for: a new session, reaped in the
// background when it ends. For programs that must outlive us (tulmo-ui).
base::Status spawn_detached(SpawnOptions options);

struct CapturedRun {
    int status = 0;  // as above
    std::string output;
};

// Runs a child with its standard output captured, reads it to the end and
// waits for the child. `timeout_ms` (negative: no limit) bounds the whole run;
// beyond it the child is killed and the run fails.
base::Result<CapturedRun> run_captured(SpawnOptions options, int timeout_ms = -1);

// The exit status of a wait status word (see the file comment).
int exit_status_of(int wait_status);

// The full path of the program `name` (PATH search when it has no '/').
base::Result<std::string> find_program(const std::string& name,
                                       const std::vector<std::string>* env);

// Our own environment with each named variable set to the given value
// (replacing ours), for a child's `env`.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides);

// The path of the running executable (/proc/self/exe).
base::Result<std::filesystem::path> current_executable();

// The first executable regular file called `name` in a folder of PATH
// (absolute folders only: a relative one would follow the working folder).
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tulmo::platform
