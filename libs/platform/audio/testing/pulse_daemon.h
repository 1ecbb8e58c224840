#pragma once

// A private PulseAudio daemon for tests (header-only, so the unit tests and
// the end-to-end tests share one implementation: tests/support/pulse_daemon.h
// and apps/core/src/audio/testing/pulse_daemon.h include this file).
//
// `PulseDaemon::start` makes a 0700 folder under /tmp, starts
//   pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes
//              --use-pid-file=no --system=no --log-target=file:<dir>/daemon.log
//              -L "module-native-protocol-unix socket=<dir>/native auth-anonymous=1"
// with HOME, XDG_RUNTIME_DIR and PULSE_* pointing into that folder (so it never
// touches the user's own server or files), waits until `pactl info` answers,
// then creates the test devices with `pactl load-module`: null sinks (the
// speakers, "CABLE Input" and the microphone's feed) and a source remapped
// over the feed's monitor (the microphone); each null sink gets a low-latency
// recorder on its monitor (see keep_sinks_low_latency). Anonymous access is safe here:
// the socket lives in the private folder. Root needs nothing special: the
// daemon only warns that it is not meant to run as root.
//
// `start_with_config` leaves out "-n" and gives the daemon the HOME `home`: it
// then reads <home>/.config/pulse/default.pa (a fixture the test writes, which
// loads the test devices itself; "-L" still loads the private socket), as a
// user's server reads the user's configuration. PulseAudio 16 looks for
// default.pa under HOME only (~/.pulse, then ~/.config/pulse), never under
// XDG_CONFIG_HOME. `restart` stops the daemon and
// starts it again in the same folders.
//
// Tests skip (GTEST_SKIP with the returned reason) when the daemon cannot
// start. The destructor stops the daemon (SIGTERM, then SIGKILL after 2 s)
// and removes the folder.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tulmo::platform::audio::testing {

struct PulseTestDevices {
    std::string speakers = "tulmo_test_speakers";
    std::string speakers_description = "Test Hoparlör";
    std::string cable = "tulmo_test_cable";
    std::string cable_description = "CABLE Input";
    std::string mic_feed = "tulmo_test_mic_feed";
    std::string mic_feed_description = "Test Mikrofon Besleme";
    std::string mic = "tulmo_test_mic";
    std::string mic_description = "Test Mikrofon";
};

class PulseDaemon {
  public:
    // Output of a finished child: exit status (-1 when it could not start)
    // and its standard output.
    struct Run {
        int status = -1;
        std::string out;
        bool ok() const { return status == 0; }
    };

    static std::unique_ptr<PulseDaemon> start(std::string* why, PulseTestDevices devices = {}) {
        auto d = std::unique_ptr<PulseDaemon>(new PulseDaemon());
        d->m_devices = std::move(devices);
        if (!d->launch(why)) return nullptr;
        return d;
    }

    static std::unique_ptr<PulseDaemon> start_with_config(std::string* why,
                                                          std::filesystem::path home) {
        auto d = std::unique_ptr<PulseDaemon>(new PulseDaemon());
        d->m_home = std::move(home);
        if (!d->launch(why)) return nullptr;
        return d;
    }

    // Stops the daemon (its folder stays) and starts it again.
    bool restart(std::string* why) {
        stop_daemon();
        return spawn_daemon(why) && (m_home || make_devices(why));
    }

    ~PulseDaemon() { stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    const PulseTestDevices& devices() const { return m_devices; }
    // "unix:<dir>/native": what PULSE_SERVER must hold for a client.
    std::string server() const { return "unix:" + (m_dir / "native").string(); }
    // Points this process's libpulse clients at the daemon.
    void export_env() const { ::setenv("PULSE_SERVER", server().c_str(), 1); }
    // Environment entries for a child that should use the daemon.
    std::vector<std::string> client_env() const { return {"PULSE_SERVER=" + server()}; }

    // Runs a pulse tool (pactl, parecord, pacat, ...) against the daemon.
    Run tool(const std::vector<std::string>& argv, int timeout_ms = 10000) const {
        return run(argv, client_environment(), timeout_ms);
    }
    Run pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), "pactl");
        return tool(args);
    }

    void stop() {
        stop_daemon();
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            m_dir.clear();
        }
    }

    // Starts `argv` with `env` (added to this process's environment) and
    // its standard output on a pipe; standard input and error go to
    // /dev/null. Answers the exit status and the output; kills the child
    // after `timeout_ms`.
    static Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int timeout_ms) {
        Run r;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return r;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = spawn(&pid, argv, env, &fa);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return r;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[4096];
        bool killed = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 && !killed) {
                // Out of time: the child goes, what it wrote is still read.
                ::kill(pid, SIGKILL);
                killed = true;
            }
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, killed ? 1000 : int(left)) <= 0) {
                if (killed) break;
                continue;
            }
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            r.out.append(buf, std::size_t(n));
        }
        ::close(fds[0]);
        int status = 0;
        wait_child(pid, -1, &status);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }

  private:
    PulseDaemon() = default;

    void stop_daemon() {
        for (pid_t k : m_keepalive) {
            ::kill(k, SIGKILL);
            wait_child(k, -1, nullptr);
        }
        m_keepalive.clear();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (!wait_child(m_pid, 2000, nullptr)) {
                ::kill(m_pid, SIGKILL);
                wait_child(m_pid, -1, nullptr);
            }
            m_pid = -1;
        }
    }

    std::vector<std::string> daemon_environment() const {
        return {"HOME=" + (m_home ? *m_home : m_dir).string(),
                "XDG_RUNTIME_DIR=" + m_dir.string(),
                "XDG_CONFIG_HOME=" + (m_home ? *m_home / ".config" : m_dir / "config").string(),
                "PULSE_RUNTIME_PATH=" + (m_dir / "runtime").string(),
                "PULSE_STATE_PATH=" + (m_dir / "state").string(),
                "PULSE_SERVER=" + server()};
    }
    std::vector<std::string> client_environment() const {
        return {"HOME=" + m_dir.string(), "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                "PULSE_SERVER=" + server()};
    }

    bool launch(std::string* why) {
        char tmpl[] = "/tmp/tulmo-pulse-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail(why, "geçici klasör kurulamadı");
        m_dir = tmpl;
        ::chmod(tmpl, 0700);
        if (!spawn_daemon(why)) return false;
        return m_home || make_devices(why);
    }

    bool spawn_daemon(std::string* why) {
        const std::string native = (m_dir / "native").string();
        std::vector<std::string> argv = {
            "pulseaudio",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disable-shm=yes",
            "--use-pid-file=no",
            "--system=no",
            "--realtime=no",
            "--high-priority=no",
            "--log-target=file:" + (m_dir / "daemon.log").string(),
            "-L",
            "module-native-protocol-unix socket=" + native + " auth-anonymous=1"};
        if (!m_home) argv.insert(argv.begin() + 1, "-n");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = spawn(&m_pid, argv, daemon_environment(), &fa);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            m_pid = -1;
            return fail(why, "pulseaudio başlatılamadı (kurulu mu?)");
        }
        bool ready = false;
        for (int i = 0; i < 100 && !ready; ++i) {
            if (wait_child(m_pid, 0, nullptr)) {
                m_pid = -1;
                return fail(why, "pulseaudio hemen kapandı: " + log_tail());
            }
            ready = pactl({"info"}).ok();
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ready) return fail(why, "pulseaudio yanıt vermedi: " + log_tail());
        return true;
    }

    bool make_devices(std::string* why) {
        const PulseTestDevices& d = m_devices;
        auto null_sink = [&](const std::string& name, const std::string& desc) {
            return pactl({"load-module", "module-null-sink", "sink_name=" + name,
                          "sink_properties=\"device.description='" + desc + "'\""})
                .ok();
        };
        if (!null_sink(d.speakers, d.speakers_description) ||
            !null_sink(d.cable, d.cable_description) ||
            !null_sink(d.mic_feed, d.mic_feed_description))
            return fail(why, "test cihazları kurulamadı: " + log_tail());
        if (!pactl({"load-module", "module-remap-source", "source_name=" + d.mic,
                    "master=" + d.mic_feed + ".monitor",
                    "source_properties=\"device.description='" + d.mic_description + "'\""})
                 .ok() ||
            !pactl({"set-default-sink", d.speakers}).ok() ||
            !pactl({"set-default-source", d.mic}).ok())
            return fail(why, "test cihazları kurulamadı: " + log_tail());
        // After the defaults: the server moves streams that follow the
        // default to a new default, and the recorders must stay put.
        if (!keep_sinks_low_latency({d.speakers, d.cable, d.mic_feed}))
            return fail(why, "test cihazları hazırlanamadı: " + log_tail());
        return true;
    }

    // A null sink that runs with nobody asking for a low latency renders in
    // 2 s blocks, and a stream that joins it later is heard only once that
    // block has passed. So each sink is suspended, given a low-latency
    // recorder on its monitor (kept for the daemon's life), and resumed: it
    // starts with the recorder's latency and keeps it.
    bool keep_sinks_low_latency(const std::vector<std::string>& sinks) {
        for (const auto& s : sinks)
            if (!pactl({"suspend-sink", s, "1"}).ok()) return false;
        for (const auto& s : sinks) {
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            const int rc = spawn(
                &pid, {"pacat", "--record", "--device=" + s + ".monitor", "--latency-msec=10"},
                client_environment(), &fa);
            posix_spawn_file_actions_destroy(&fa);
            if (rc != 0) return false;
            m_keepalive.push_back(pid);
        }
        bool connected = false;
        for (int i = 0; i < 200 && !connected; ++i) {
            const Run r = pactl({"list", "short", "source-outputs"});
            std::size_t lines = 0;
            for (char ch : r.out) lines += ch == '\n';
            connected = r.ok() && lines >= sinks.size() + 1;  // the remapped source's own
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!connected) return false;
        for (const auto& s : sinks)
            if (!pactl({"suspend-sink", s, "0"}).ok()) return false;
        return true;
    }

    bool fail(std::string* why, std::string text) {
        if (why) *why = std::move(text);
        stop();
        return false;
    }

    std::string log_tail() const {
        std::FILE* f = std::fopen((m_dir / "daemon.log").c_str(), "re");
        if (!f) return "(günlük yok)";
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        if (text.size() > 600) text = text.substr(text.size() - 600);
        return text;
    }

    // Spawns argv[0] (searched in PATH) with this process's environment
    // plus `env` (later entries win).
    static int spawn(pid_t* pid, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env, posix_spawn_file_actions_t* fa) {
        std::vector<std::string> merged;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& add : env)
                if (add.compare(0, key.size() + 1, key + "=") == 0) replaced = true;
            if (!replaced) merged.push_back(entry);
        }
        merged.insert(merged.end(), env.begin(), env.end());
        std::vector<char*> cargv, cenv;
        for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        for (const auto& e : merged) cenv.push_back(const_cast<char*>(e.c_str()));
        cenv.push_back(nullptr);
        return posix_spawnp(pid, cargv[0], fa, nullptr, cargv.data(), cenv.data());
    }

    // Waits for the child: `timeout_ms` < 0 waits for ever, 0 only looks.
    // True when it has ended.
    static bool wait_child(pid_t pid, int timeout_ms, int* status) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(pid, &st, timeout_ms < 0 ? 0 : WNOHANG);
            if (r == pid) {
                if (status) *status = st;
                return true;
            }
            if (r < 0 && errno != EINTR) return true;
            if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
            if (timeout_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path m_dir;
    std::optional<std::filesystem::path> m_home;  // start_with_config
    pid_t m_pid = -1;
    std::vector<pid_t> m_keepalive;  // the sinks' low-latency monitor recorders
    PulseTestDevices m_devices;
};

}  // namespace tulmo::platform::audio::testing
