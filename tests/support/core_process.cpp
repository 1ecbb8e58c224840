/*
 * Runs the core as a child process inside a throwaway folder and lets a test watch it through its
 * files. The constructor makes the folder and the environment that points into it, start() spawns
 * the core with standard error sent to a file, and the wait functions poll that file, the data
 * folder or the process. Settings for the environment and arguments are only read by start(), so
 * they must be made before it. The same object can start the core again once it has ended, on the
 * same data; the destructor kills what still runs and deletes the folder.
 */
#include "support/core_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace tulmo::e2e {

namespace {

// Null means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Complete lines only: a line still being written has no line feed yet.
std::vector<std::string> complete_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "a\nb\nc" gives "a" and "b"; "c" is held back until its line feed arrives, so a pattern
    // never meets half a line.
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        out.push_back(text.substr(start, lf - start));
    }
    return out;
}

}  // namespace

CoreProcess::CoreProcess() {
    std::string tmpl = "/tmp/tulmo-e2e-XXXXXX";
    // mkdtemp writes the final name over the X's in place, hence the writable buffer; m_root can
    // be set only afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    m_root = tmpl;
    for (const char* sub : {"data", "run", "tmp", "tools", "xdg-data", "xdg-config", "xdg-cache"}) {
        fs::create_directories(m_root / sub);
        // Sets exactly 0700 whatever the umask; the XDG rules ask for that on the runtime folder.
        fs::permissions(m_root / sub, fs::perms::owner_all);
    }
    m_env["TULMO_DATA_DIR"] = data_dir().string();
    m_env["TULMO_PIPE"] = pipe_path().string();
    m_env["XDG_RUNTIME_DIR"] = runtime_dir().string();
    m_env["TMPDIR"] = temp_dir().string();
    m_env["TULMO_TOOLS_DIR"] = (m_root / "tools").string();
    m_env["XDG_DATA_HOME"] = (m_root / "xdg-data").string();
    m_env["XDG_CONFIG_HOME"] = (m_root / "xdg-config").string();
    m_env["XDG_CACHE_HOME"] = (m_root / "xdg-cache").string();
    m_env["XDG_STATE_HOME"] = (m_root / "xdg-state").string();
    // Null is not the same as empty: child_env() leaves the variable out altogether, even if the
    // test's own environment has it.
    m_env["DISPLAY"] = std::nullopt;
    m_env["WAYLAND_DISPLAY"] = std::nullopt;
    // The protocol checks' record mode reaches every core a run starts.
    if (const char* record = std::getenv("TULMO_PROTOCOL_RECORD")) {
        // Must be copied by hand, since child_env() drops inherited names that begin with TULMO_.
        m_env["TULMO_PROTOCOL_RECORD"] = record;
    }
}

CoreProcess::~CoreProcess() {
    if (m_process.valid() && running()) {
        (void)m_process.kill(platform::kSigKill);
        (void)m_process.wait_for(5000);
    }
    // Has to come before the folder is removed, because the file lies in it. Only the last start's
    // output is shown.
    if (::testing::Test::HasFailure() && !m_stderr.empty()) {
        std::cerr << "--- tulmo-core standard error (start " << m_starts << ") ---\n"
                  << read_whole(m_stderr).value_or("") << "--- end ---\n";
    }
    std::error_code ec;
    // The error_code form reports a failure without throwing, which a destructor must not do.
    fs::remove_all(m_root, ec);
}

void CoreProcess::set_env(const std::string& name, const std::string& value) {
    m_env[name] = value;
}

void CoreProcess::unset_env(const std::string& name) { m_env[name] = std::nullopt; }

void CoreProcess::set_args(std::vector<std::string> args) { m_args = std::move(args); }

std::vector<std::string> CoreProcess::child_env() const {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Inherited TULMO_ variables never reach the core, so a developer's shell can't change a
        // test. Names in m_env are skipped here to avoid duplicates; the loop below adds those
        // that have a value.
        if (name.starts_with("TULMO_") || m_env.contains(name)) continue;
        env.push_back(std::move(entry));
    }
    for (const auto& [name, value] : m_env) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

base::Status CoreProcess::start() {
    if (m_process.valid() && running()) return base::fail("tulmo-core zaten çalışıyor");
    ++m_starts;
    // Each start gets its own file, stderr-1.txt, then stderr-2.txt. After a restart,
    // wait_for_log_line() thus can't match a line of the earlier run.
    m_stderr = m_root / ("stderr-" + std::to_string(m_starts) + ".txt");
    platform::SpawnOptions options;
    // The shell only redirects standard error into the file and then becomes
    // the core (exec): the pid, the signals and the exit status are the core's.
    options.argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", m_stderr.string()};
    if (!m_limits.empty()) {
        // prlimit sets them on itself and then becomes the core, too.
        options.argv.push_back("prlimit");
        options.argv.insert(options.argv.end(), m_limits.begin(), m_limits.end());
        // Ends prlimit's own options, so the core's arguments are not taken for them.
        options.argv.push_back("--");
    }
    options.argv.push_back(m_program.empty() ? std::string(TULMO_CORE_BIN) : m_program.string());
    options.argv.insert(options.argv.end(), m_args.begin(), m_args.end());
    options.env = child_env();
    if (m_cwd) options.cwd = *m_cwd;
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    m_process = TULMO_TRY(platform::spawn_process(options));
    return {};
}

bool CoreProcess::running() {
    if (!m_process.valid()) return false;
    auto status = m_process.try_wait();
    // The outer check is whether the query worked, the inner one whether an exit status exists
    // yet. A failed query counts as not running.
    return status && !*status;
}

std::int32_t CoreProcess::pid() const { return m_process.valid() ? m_process.pid() : 0; }

std::string CoreProcess::text_of(const std::string& line) {
    // Drops the first nine bytes, so "12345678 hazır" gives "hazır" and a pattern can be anchored
    // with ^. Shorter lines stay whole.
    return line.size() >= 9 ? line.substr(9) : line;
}

// The pattern is searched in the shortened text, but the full line is returned. Every pass reads
// the file from its start, so a line written before the call matches at once.
std::optional<std::string> CoreProcess::wait_for_log_line(const std::string& pattern,
                                                          int timeout_ms) {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Whether the core has ended is learnt before the read, so that the
        // last read sees everything it wrote.
        const bool ended = !running();
        for (const auto& line : stderr_lines()) {
            if (std::regex_search(text_of(line), re)) return line;
        }
        // Tested after the read, so even a timeout of 0 looks once.
        if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> CoreProcess::stderr_lines() const {
    if (m_stderr.empty()) return {};
    return complete_lines(read_whole(m_stderr).value_or(""));
}

std::vector<std::string> CoreProcess::log_lines() const {
    return complete_lines(read_data_file("core.log").value_or(""));
}

base::Status CoreProcess::signal(int sig) {
    if (!m_process.valid()) return base::fail("tulmo-core başlatılmadı");
    return m_process.kill(sig);
}

// Null covers a core never started, a failed wait and a timeout alike; nothing is killed here.
std::optional<int> CoreProcess::wait_exit(int timeout_ms) {
    if (!m_process.valid()) return std::nullopt;
    auto status = m_process.wait_for(timeout_ms);
    if (!status) return std::nullopt;
    return *status;
}

void CoreProcess::write_data_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(data_file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::string> CoreProcess::read_data_file(const std::string& name) const {
    return read_whole(data_file(name));
}

bool CoreProcess::data_file_exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(data_file(name), ec);
}

// Waits for the name to exist, not for the content to be complete.
bool CoreProcess::wait_for_data_file(const std::string& name, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!data_file_exists(name)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tulmo::e2e
