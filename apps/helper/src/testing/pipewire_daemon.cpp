/*
 * Runs a pipewire and a pipewire-pulse process in a fresh folder under /tmp and gives tests the
 * address of the sound server. start brings up pipewire first, waits for its socket, then starts
 * pipewire-pulse and polls with pactl until it answers. spawn gives both processes the same
 * runtime folder, which is how they find each other. The destructor stops them in reverse order
 * before the folder goes; a pid of -1 means not running.
 */
#include "testing/pipewire_daemon.h"

#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/audio/testing/pulse_daemon.h"

extern char** environ;

namespace tulmo::helper::testing {

namespace fs = std::filesystem;

std::unique_ptr<PipeWireDaemon> PipeWireDaemon::start(std::string* why,
                                                      const fs::path& config_home) {
    // The constructor is private, so make_unique cannot be used. On each early return below, the
    // destructor of `d` stops what was started and removes the folder if there is one.
    auto d = std::unique_ptr<PipeWireDaemon>(new PipeWireDaemon());
    char tmpl[] = "/tmp/tulmo-pipewire-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        *why = "geçici klasör kurulamadı";
        return nullptr;
    }
    ::chmod(tmpl, 0700);
    d->m_dir = tmpl;
    d->m_config = config_home;
    d->m_pipewire = d->spawn("pipewire");
    if (d->m_pipewire < 0) {
        *why = "pipewire başlatılamadı (kurulu mu?)";
        return nullptr;
    }
    // Waits at most 100 x 20 ms = 2 s for the socket that pipewire-pulse connects to. Running out
    // of time is not an error here; wait_ready decides that.
    for (int i = 0; i < 100 && !fs::exists(d->m_dir / "pipewire-0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    d->m_pulse = d->spawn("pipewire-pulse");
    if (d->m_pulse < 0 || !d->wait_ready()) {
        *why = "özel PipeWire ya da pipewire-pulse başlamadı";
        return nullptr;
    }
    return d;
}

PipeWireDaemon::~PipeWireDaemon() {
    // pipewire-pulse is a client of pipewire, so it goes first; the folder goes last because it
    // holds the sockets of both.
    stop(m_pulse);
    stop(m_pipewire);
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
}

bool PipeWireDaemon::restart_pulse(std::string* why) {
    // stop returns only when the old process has been reaped, so the new one can take over the
    // same socket path and server() stays valid.
    stop(m_pulse);
    m_pulse = spawn("pipewire-pulse");
    if (m_pulse < 0 || !wait_ready()) {
        *why = "pipewire-pulse yeniden başlamadı";
        return false;
    }
    return true;
}

std::string PipeWireDaemon::pactl_list(const std::string& what) const {
    auto r = platform::audio::testing::PulseDaemon::run({"pactl", "list", "short", what},
                                                        {"PULSE_SERVER=" + server()}, 10000);
    // A caller cannot tell a failed pactl from an empty list.
    return r.ok() ? r.out : "";
}

pid_t PipeWireDaemon::spawn(const std::string& program) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Its own bus and folders only: never the user's session.
        for (const char* drop :
             {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=",
              "PIPEWIRE_RUNTIME_DIR=", "PULSE_SERVER=", "HOME="})
            if (entry.rfind(drop, 0) == 0) goto skip;
        env.push_back(entry);
    // The goto gets here from the inner loop, where `continue` would only move on to the next
    // prefix.
    skip:;
    }
    env.push_back("XDG_RUNTIME_DIR=" + m_dir.string());
    env.push_back("PIPEWIRE_RUNTIME_DIR=" + m_dir.string());
    env.push_back("XDG_CONFIG_HOME=" + m_config.string());
    // HOME is the private folder too, so files looked up under the home folder are not the user's.
    env.push_back("HOME=" + m_dir.string());
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH and returns an error number, which callers see as
    // -1.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

bool PipeWireDaemon::wait_ready() {
    // The pauses alone add up to 100 x 50 ms = 5 s before this gives up.
    for (int i = 0; i < 100; ++i) {
        auto r = platform::audio::testing::PulseDaemon::run({"pactl", "info"},
                                                            {"PULSE_SERVER=" + server()}, 2000);
        if (r.ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PipeWireDaemon::stop(pid_t& pid) {
    // Also covers a process that never started or was already stopped, so calling stop twice does
    // nothing the second time.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // SIGTERM gets about 200 x 10 ms = 2 s to work before SIGKILL. A successful waitpid also reaps
    // the process, so no zombie is left.
    for (int i = 0; i < 200; ++i) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace tulmo::helper::testing
