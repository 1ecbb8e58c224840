/*
 * Starts the helper program as a child process in its own set of folders and gives the test its
 * exit status and output. HelperFolders::env builds the entries that run_helper and start_helper
 * lay over the current environment, and both go through spawn for that. run_helper reads both
 * output streams and reaps the child itself. A pid from start_helper stays with the caller, who
 * hands it to wait_helper once to collect the status.
 */
#include "testing/helper_testing.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tulmo::helper::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    char tmpl[] = "/tmp/tulmo-helper-test-XXXXXX";
    // mkdtemp fills in the X's in place, and m_path is set only when it succeeds, so an empty path
    // tells the destructor there is nothing to remove.
    if (::mkdtemp(tmpl)) m_path = tmpl;
    ::chmod(tmpl, 0700);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the test program.
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

HelperFolders::HelperFolders(const fs::path& root)
    : config(root / "config"),
      data(root / "data"),
      state(root / "state"),
      tmp(root / "tmp"),
      home(root / "home") {
    // `state` is left out, so TULMO_HELPER_DATA names a folder that does not exist yet when the
    // helper first starts.
    for (const auto& d : {config, data, tmp, home}) fs::create_directories(d);
}

std::vector<std::string> HelperFolders::env(const std::string& pulse_server) const {
    return {"PULSE_SERVER=" + pulse_server,
            "XDG_CONFIG_HOME=" + config.string(),
            "XDG_DATA_HOME=" + data.string(),
            "TULMO_HELPER_DATA=" + state.string(),
            "TMPDIR=" + tmp.string(),
            "HOME=" + home.string(),
            "XDG_STATE_HOME=" + (home / "state").string()};
}

namespace {

std::vector<std::string> merged_env(const std::vector<std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The '=' stays in the key, so "HOME=" cannot match an entry such as "HOMEPAGE=x".
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool drop = key == "TULMO_REGISTRY_DIR=";
        // With "HOME=/tmp/x" in `env`, the inherited "HOME=/root" has the key "HOME=" and is
        // dropped, so the child sees one value for each replaced name.
        for (const auto& add : env) drop |= add.compare(0, key.size(), key) == 0;
        if (!drop) out.push_back(entry);
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* fa) {
    std::vector<std::string> argv = {TULMO_HELPER_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointer arrays below point into `argv` and `envs`, so both must stay alive and unchanged
    // until posix_spawn returns.
    const auto envs = merged_env(env);
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number and does not search PATH, so cargv[0] has to be a path
    // to the program.
    if (posix_spawn(&pid, cargv[0], fa, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    return pid;
}

// Exit code 3 stays 3; death by SIGKILL (9) becomes 128 + 9 = 137.
int decode(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

}  // namespace

HelperRun run_helper(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     int timeout_ms) {
    HelperRun r;
    int out[2], err[2];
    // O_CLOEXEC closes the pipe ends in the child at exec, while the copies that dup2 puts at 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    if (::pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    const pid_t pid = spawn(args, env, &fa);
    // The parent then closes its own write ends; if it kept them, read would never see end of file
    // and the loop would run until the deadline.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // After a failed spawn both are false, the loop is skipped and status stays -1.
    bool open_out = pid > 0, open_err = pid > 0;
    while (open_out || open_err) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Output read so far is kept, and wait_helper below reaps the killed child; one still
        // running at this point gives 137.
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // poll ignores a negative descriptor, so a finished stream keeps its slot and index 0
        // still means standard output.
        pollfd p[2] = {{open_out ? out[0] : -1, POLLIN, 0}, {open_err ? err[0] : -1, POLLIN, 0}};
        // A timeout or an interrupted call goes back to the top, where the deadline is checked
        // again.
        if (::poll(p, 2, int(left)) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come without POLLIN once the writer is gone; the read then returns 0 and
            // marks the stream as ended.
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(i == 0 ? out[0] : err[0], buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? open_out : open_err) = false;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (pid > 0) r.status = wait_helper(pid);
    return r;
}

pid_t start_helper(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(args, env, &fa);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int wait_helper(pid_t pid) {
    int st = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return decode(st);
}

std::string read_text(const fs::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    // The parent folders are made first because ofstream does not create them; an existing file is
    // replaced.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace tulmo::helper::testing
