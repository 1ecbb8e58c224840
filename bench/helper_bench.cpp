// tulmo-helper and the virtual microphone on a private PulseAudio daemon:
//   install: one `tulmo-helper install` on a clean daemon, as a ratio to two
//     `pactl load-module` calls of the same modules;
//   play to the virtual microphone: the time from a "play_file" request to
//     the first non-zero sample recorded from tulmo_mic (p50 and p99), as a
//     ratio to one 10 ms period and to a "ping" round trip in the same run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/process.h"

#include "bench_util.h"
#include "support/core_process.h"
#include "support/pulse_daemon.h"
#include "support/rpc_client.h"

namespace fs = std::filesystem;
using namespace tulmo;
using testsupport::PulseDaemon;

namespace {

// Takes the vector by value so sorting leaves the caller's order alone. The rank is rounded to the
// nearest index: with 40 values p50 is index 20 (0.5 * 39 + 0.5) and p99 is index 39, the slowest
// one. An empty list gives -1, which bench_play prints as -1000.0 ms.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Points the helper at the private daemon and keeps its files under root. Install and uninstall
// must get the same root, so that both work on the same directories.
std::vector<std::string> helper_env(const PulseDaemon& d, const fs::path& root) {
    return {"PULSE_SERVER=" + d.server(), "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "TULMO_HELPER_DATA=" + (root / "state").string(), "HOME=" + (root / "home").string()};
}

bool helper(const PulseDaemon& d, const fs::path& root, const std::string& cmd) {
    std::vector<std::string> argv = {TULMO_HELPER_BIN, cmd};
    if (cmd == "install") argv.insert(argv.end(), {"--device", "default"});
    return PulseDaemon::run(argv, helper_env(d, root), 20000).ok();
}

void bench_install(const PulseDaemon& d, const fs::path& root) {
    // Uninstalls after each run, so the next install starts from a clean daemon again; the
    // reference below unloads its modules for the same reason.
    double ours = bench::best_of_3([&] {
        const auto t = bench::Clock::now();
        const bool ok = helper(d, root, "install");
        const double s = bench::seconds_since(t);
        helper(d, root, "uninstall");
        return ok && s >= 0;
    });
    double reference = bench::best_of_3([&] {
        // The sink has to be loaded first, because the remap source names its monitor as master;
        // unloading goes in the reverse order.
        auto a = d.pactl({"load-module", "module-null-sink", "sink_name=tulmo_mic_sink"});
        auto b = d.pactl({"load-module", "module-remap-source", "source_name=tulmo_mic",
                          "master=tulmo_mic_sink.monitor"});
        // pactl load-module prints the new module's index and a newline; without the newline the
        // index can be passed to unload-module.
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == '\n') s.pop_back();
            return s;
        };
        d.pactl({"unload-module", trim(b.out)});
        d.pactl({"unload-module", trim(a.out)});
        return a.ok() && b.ok();
    });
    fmt::print("install: tulmo-helper {:.1f} ms, two pactl load-module {:.1f} ms, ratio {:.2f}\n",
               ours * 1e3, reference * 1e3, ours / reference);
}

// Reads tulmo_mic through parec and notes when a non-zero sample arrives
// after being armed.
class FirstSample {
  public:
    bool start(const PulseDaemon& d) {
        platform::SpawnOptions o;
        // A small requested latency keeps the recorder's own buffering from adding much to the
        // measured time.
        o.argv = {"parec",
                  "--raw",
                  "--format=s16le",
                  "--rate=48000",
                  "--channels=1",
                  "--latency-msec=5",
                  "--device=tulmo_mic"};
        std::vector<std::string> env;
        // Copies the environment without an inherited PULSE_SERVER, so the private daemon's
        // address is the only entry of that name.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "PULSE_SERVER=", 13) != 0) env.emplace_back(*e);
        env.push_back("PULSE_SERVER=" + d.server());
        o.env = env;
        o.stdin_mode = platform::StdioMode::null;
        o.stdout_mode = platform::StdioMode::capture;
        o.stderr_mode = platform::StdioMode::null;
        auto p = platform::spawn_process(o);
        if (!p) return false;
        m_proc = std::move(*p);
        m_fd = m_proc.take_stdout();
        m_reader = std::thread([this] { read_loop(); });
        return true;
    }
    // The kill comes before the join: the reader sits in a blocking read and returns only once the
    // pipe closes or fails.
    ~FirstSample() {
        (void)m_proc.kill();
        if (m_reader.joinable()) m_reader.join();
    }
    void arm(bench::Clock::time_point t) {
        m_seen.store(false);
        m_armed_at.store(t.time_since_epoch().count());
    }
    // Seconds from the armed time to the first non-zero sample, -1 on time-out.
    double wait(int timeout_ms) {
        // The 1 ms polling doesn't limit the result's precision, since the time comes from the
        // stamp the reader took when the data arrived.
        for (int i = 0; i < timeout_ms && !m_seen.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_seen.load()) return -1;
        return double(m_seen_at.load() - m_armed_at.load()) * 1e-9;
    }

  private:
    void read_loop() {
        // Room for 480 mono samples, 10 ms at 48 kHz. One time stamp covers a whole read, so the
        // position of the sample inside the block isn't counted.
        std::int16_t buf[480];
        for (;;) {
            const ssize_t n = ::read(m_fd.get(), buf, sizeof buf);
            if (n <= 0) return;
            const auto now = bench::Clock::now().time_since_epoch().count();
            // Keeps draining the pipe while nothing is being timed, so old audio doesn't pile up
            // and get taken for the next play.
            if (m_armed_at.load() == 0 || m_seen.load()) continue;
            // n is in bytes, two per sample. Only an amplitude above 64 counts as sound: 40 is
            // passed over, 65 ends the search.
            for (ssize_t i = 0; i < n / 2; ++i)
                if (std::abs(buf[i]) > 64) {
                    // The time is stored before the flag, so a waiter that sees m_seen also reads
                    // the matching time.
                    m_seen_at.store(now);
                    m_seen.store(true);
                    break;
                }
        }
    }
    platform::Process m_proc;
    platform::UniqueFd m_fd;
    std::thread m_reader;
    // Shared between the reader thread and the caller of arm and wait. Zero in m_armed_at means
    // not armed yet, and samples are then ignored.
    std::atomic<long long> m_armed_at{0}, m_seen_at{0};
    std::atomic<bool> m_seen{false};
};

void bench_play(const PulseDaemon& d, const fs::path& root) {
    if (!helper(d, root, "install")) {
        fmt::print("play: tulmo-helper install failed\n");
        return;
    }
    e2e::CoreProcess core;
    // Splits at the first '=' only, so a value may contain more of them.
    for (const auto& e : testsupport::core_audio_env(d)) {
        const auto eq = e.find('=');
        core.set_env(e.substr(0, eq), e.substr(eq + 1));
    }
    core.set_env("XDG_DATA_HOME", (root / "data").string());  // the helper's registry
    if (!core.start() || !core.wait_for_log_line("^hazır$")) {
        fmt::print("play: tulmo-core did not start\n");
        return;
    }
    auto client = e2e::RpcClient::connect(core.pipe_path());
    if (!client) return;
    // Forty plays in a row: the spam guard would refuse most of them.
    if (auto settings = client->call_json("settings.get");
        settings && (*settings).contains("result")) {
        // Changes one field in the full settings object and sends it all back, leaving the other
        // settings as they were read.
        base::Json s = (*settings)["result"];
        s["spam_guard"] = false;
        (void)client->call("settings.set", s.dump());
    }
    const fs::path tone = root / "tone.wav";
    bench::sh(fmt::format("sox -n -r 48000 -c 2 '{}' synth 0.3 sine 1000 vol 0.5", tone.string()));
    FirstSample first;
    if (!first.start(d)) return;
    // Gives the recorder time to connect before the first play.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> play, ping;
    const std::string params = fmt::format(R"({{"path":"{}","target":"mic"}})", tone.string());
    for (int i = 0; i < 40; ++i) {
        auto t = bench::Clock::now();
        (void)client->call("ping");
        ping.push_back(bench::seconds_since(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // silence again
        t = bench::Clock::now();
        // Armed before the request goes out, so a sample that arrives ahead of the reply still
        // counts, and the measured time includes the request itself.
        first.arm(t);
        auto reply = client->call("play_file", params);
        const double s = first.wait(3000);
        // Plays not heard within 3 s stay out of the percentiles and show only in the "of 40
        // heard" count. The reply is printed for misses in the first three rounds only.
        if (s >= 0)
            play.push_back(s);
        else if (i < 3)
            fmt::print("miss: {}\n", reply ? *reply : reply.error().text());
        (void)client->call("stop_all");
    }
    const double p50 = percentile(play, 0.5), p99 = percentile(play, 0.99);
    const double ping50 = percentile(ping, 0.5);
    // For example, a p50 of 0.025 s prints as 25.0 ms and 2.50 periods; with a ping p50 of 0.0005
    // s the last ratio is 50.0.
    fmt::print(
        "play to tulmo_mic: {} of 40 heard; p50 {:.1f} ms, p99 {:.1f} ms; p50 / 10 ms period "
        "{:.2f}, p50 / ping {:.1f} (ping p50 {:.2f} ms)\n",
        play.size(), p50 * 1e3, p99 * 1e3, p50 / 0.010, p50 / ping50, ping50 * 1e3);
    helper(d, root, "uninstall");
}

}  // namespace

int main() {
    std::string why;
    auto daemon = PulseDaemon::start(&why);
    // Without a PulseAudio daemon the bench counts as skipped, not failed, hence exit code 0.
    if (!daemon) {
        fmt::print("helper bench skipped: {}\n", why);
        return 0;
    }
    // mkdtemp writes the final name into this array, so it can't be a pointer to a string literal.
    char tmpl[] = "/tmp/tulmo-helper-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    for (const char* d : {"data", "config", "home"}) fs::create_directories(root / d);
    bench_install(*daemon, root);
    bench_play(*daemon, root);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
