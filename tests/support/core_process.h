#pragma once

// End-to-end harness: one real tulmo-core (TULMO_CORE_BIN) in a temporary
// folder of its own. The folder holds the data folder (TULMO_DATA_DIR), the
// per-user runtime and temporary folders (XDG_RUNTIME_DIR, TMPDIR), the
// tools and XDG folders (state included, so that no tulmo-helper it runs reads
// the user's state folder) and the pipe's socket path (TULMO_PIPE), so a test
// never touches the user's real folders or another test's core. Every
// TULMO_* variable of the test's own environment is dropped, and DISPLAY and
// WAYLAND_DISPLAY are unset unless a test sets them.
//
// The core's standard error goes to a file per start, which the waits read.
// Dropping the harness kills a core that still runs (SIGKILL), waits for it
// and removes the folder; when the test has failed, the last start's
// standard error is printed first.
//
//   e2e::CoreProcess core;
//   core.set_env("TULMO_TEST_PANIC_THREAD", "tulmo-test-panic");
//   ASSERT_TRUE(core.start());
//   ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
//   core.signal(SIGINT);
//   EXPECT_EQ(core.wait_exit(), 0);

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace tulmo::e2e {

// Long enough for a start under the sanitizers on a loaded machine.
inline constexpr int kDefaultWaitMs = 15'000;

class CoreProcess {
  public:
    // Makes the folders (data, run, tmp, tools); starts nothing.
    CoreProcess();
    ~CoreProcess();
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;

    // Environment and arguments of the next start, over the defaults above.
    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);
    void set_args(std::vector<std::string> args);
    // The working folder of the next start (the test's own by default).
    void set_cwd(std::filesystem::path dir) { m_cwd = std::move(dir); }
    // The core program to start (a copy elsewhere); TULMO_CORE_BIN when unset.
    void set_program(std::filesystem::path program) { m_program = std::move(program); }
    // Resource limits of the next start, as prlimit(1) takes them
    // ("--as=4000000000", "--nofile=512:512"): a test of memory or of
    // descriptors fails by itself then, without taking the machine along.
    void set_limits(std::vector<std::string> limits) { m_limits = std::move(limits); }

    // Starts the core; again after it exited, with the same folders. Fails
    // while one runs or when it cannot be started.
    base::Status start();
    // Whether the started core still runs.
    bool running();
    std::int32_t pid() const;

    // Waits until a line of this start's standard error matches `pattern`
    // (ECMAScript, matched against the line's text without its "HH:MM:SS "
    // time; anchors refer to that text). The full line comes back; nothing on
    // time-out, or when the core ended without writing one.
    std::optional<std::string> wait_for_log_line(const std::string& pattern,
                                                 int timeout_ms = kDefaultWaitMs);
    // This start's standard error, as complete lines.
    std::vector<std::string> stderr_lines() const;
    // core.log as it is now (every start's lines).
    std::vector<std::string> log_lines() const;
    // A log line without its time prefix.
    static std::string text_of(const std::string& line);

    base::Status signal(int sig);
    // The exit status (negative signal number for a core a signal ended);
    // nothing on time-out.
    std::optional<int> wait_exit(int timeout_ms = kDefaultWaitMs);

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path data_dir() const { return m_root / "data"; }
    std::filesystem::path runtime_dir() const { return m_root / "run"; }
    std::filesystem::path temp_dir() const { return m_root / "tmp"; }
    std::filesystem::path pipe_path() const { return m_root / "core.sock"; }

    std::filesystem::path data_file(const std::string& name) const { return data_dir() / name; }
    void write_data_file(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> read_data_file(const std::string& name) const;
    bool data_file_exists(const std::string& name) const;
    // Waits until the file exists in the data folder (the core may write it a
    // moment after the log line that announces it).
    bool wait_for_data_file(const std::string& name, int timeout_ms = kDefaultWaitMs) const;

  private:
    std::vector<std::string> child_env() const;

    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_env;  // nothing: unset
    std::vector<std::string> m_args;
    std::optional<std::filesystem::path> m_cwd;
    std::filesystem::path m_program;
    std::vector<std::string> m_limits;
    platform::Process m_process;
    std::filesystem::path m_stderr;
    int m_starts = 0;
};

}  // namespace tulmo::e2e
