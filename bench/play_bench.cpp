// The play path from the pipe to the mixer: the time from writing a "play"
// request to the first non-zero sample the speaker mixer renders, with the
// sound's clip cached and with a cache miss (decode, convert, cache), each as
// a ratio to a "ping" round trip on the same connection.
//
// The core side is the real one: the pipe server, the dispatcher, the
// post-method hook and a Controller over a library holding one 2 s sound.
// The speaker mixer's render side runs on a bench thread in 1 ms blocks
// (48 frames) as fast as it can, so the measured time includes up to one
// block of the mixer's own granularity, not the device's.
//
// Also the "play" reply alone (request to reply line) on a library in a file,
// as the core keeps it, against a "ping": once after the core sat idle for
// 15 ms, once back to back with pings and stops; the play count is written
// behind the reply. A sound played before (its clip cached, its record held)
// is answered on the pipe's I/O thread, like a ping, and its count written
// by the next holder of the Controller lock (here the stop that follows).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread.h"
#include "engine/wav.h"
#include "platform/local_socket.h"

#include "controller/controller.h"
#include "controller/voices.h"
#include "ipc/pipe_server.h"
#include "store/db.h"

namespace fs = std::filesystem;
using namespace tulmo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 200;
constexpr std::size_t kBlockFrames = 48;

// The first moment the render thread saw sound since it was armed.
struct Watch {
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> heard_ns{0};
    std::atomic<bool> stop{false};
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void render_loop(engine::Mixer& mixer, Watch& watch) {
    std::vector<float> a(kBlockFrames * 2), b(kBlockFrames * 2);
    while (!watch.stop.load(std::memory_order_relaxed)) {
        engine::mixer_render(mixer, a, b);
        if (!watch.armed.load(std::memory_order_acquire)) continue;
        if (std::any_of(b.begin(), b.end(), [](float v) { return v != 0.0f; })) {
            watch.heard_ns.store(now_ns(), std::memory_order_release);
            watch.armed.store(false, std::memory_order_release);
        }
    }
}

void write_tone(const fs::path& path) {
    engine::DecodedAudio audio;
    audio.sample_rate = 44100;  // a conversion on every miss, as for most files
    audio.channels = 2;
    for (int i = 0; i < 44100 * 2; ++i) {
        const float v = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
        audio.samples.push_back(v);
        audio.samples.push_back(v);
    }
    if (!engine::write_wav_file(audio, path)) std::abort();
}

// One request line and its reply, on a blocking connection.
void round_trip(int fd, const std::string& line) {
    if (!platform::send_all(fd, line)) std::abort();
    std::array<char, 4096> buffer;
    for (bool done = false; !done;) {
        auto n = platform::recv_some(fd, buffer, 5000);
        if (!n || *n == 0) std::abort();
        done = std::find(buffer.begin(), buffer.begin() + *n, '\n') != buffer.begin() + *n;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/tulmo-play-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    ::setenv("TULMO_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    fs::create_directories(root / "data");
    const fs::path tone = root / "tone.wav";
    write_tone(tone);

    auto library = core::open_library(root / "data" / "library.db");
    if (!library) return 1;
    if (!core::execute(library->db(),
                       "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, "
                       "source_rate, source_channels, true_peak, added_ms) VALUES (1, ?1, 'ton', "
                       "'h', 1, 2000, 44100, 2, 0.5, 1)",
                       {tone.string()})) {
        return 1;
    }
    auto [mic_handle, mic_mixer] = engine::mixer_new();
    auto [speaker_handle, speaker_mixer] = engine::mixer_new();
    auto controller = core::controller_new(
        core::ControllerParts{std::move(*library), std::move(mic_handle), std::move(speaker_handle),
                              core::mic_shared_new(), std::make_shared<core::SpeakerShared>()});
    if (!controller) {
        std::fprintf(stderr, "controller: %s\n", controller.error().text().c_str());
        return 1;
    }
    // Every round plays the same sound again: the play-rate guard stays out.
    controller->spam_guard.enabled = false;
    auto state = core::share_controller(std::move(*controller));

    const fs::path socket = root / "core.sock";
    auto runtime = core::IpcRuntime::create();
    auto first = core::create_first_pipe_instance(socket.string());
    if (!runtime || !first) return 1;
    auto* rt = runtime->release();
    auto* pipe = new core::PipeInstance(std::move(*first));
    (void)base::Thread::spawn_detached("tulmo-ipc", [rt, pipe, state] {
        core::serve_ui_pipe(std::unique_ptr<core::IpcRuntime>(rt), std::move(*pipe), state);
    });

    Watch watch;
    std::thread renderer([&] { render_loop(speaker_mixer, watch); });
    auto fd = platform::connect_local(socket, 5000);
    if (!fd) return 1;

    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                             "\n";
    const std::string play =
        R"({"jsonrpc":"2.0","id":2,"method":"play","params":{"id":1,"target":"speaker"}})"
        "\n";
    const std::string stop_all = R"({"jsonrpc":"2.0","id":3,"method":"stop_all"})"
                                 "\n";

    auto time_play = [&](bool cached) {
        if (!cached) core::lock_controller(state)->clip_cache.clear();
        watch.heard_ns.store(0);
        watch.armed.store(true, std::memory_order_release);
        const std::int64_t t0 = now_ns();
        if (!platform::send_all(fd->get(), play)) std::abort();
        while (watch.armed.load(std::memory_order_acquire)) std::this_thread::yield();
        const double us = double(watch.heard_ns.load() - t0) / 1000.0;
        // The reply, then silence again before the next round.
        std::array<char, 4096> buffer;
        (void)platform::recv_some(fd->get(), buffer, 5000);
        round_trip(fd->get(), stop_all);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return us;
    };

    for (int i = 0; i < 20; ++i) round_trip(fd->get(), ping);  // warm-up
    (void)time_play(false);
    std::vector<double> pings, cached, uncached, idle_replies, replies;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        round_trip(fd->get(), ping);
        pings.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        cached.push_back(time_play(true));
        if (i % 4 == 0) uncached.push_back(time_play(false));
        const auto t1 = Clock::now();
        round_trip(fd->get(), play);
        idle_replies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - t1).count());
        round_trip(fd->get(), stop_all);
    }
    // The reply again with the core busy the way a quick clicker keeps it:
    // ping, play, stop, with no pause, each reply timed beside its ping.
    std::vector<double> busy_pings;
    for (int i = 0; i < kRounds; ++i) {
        auto t0 = Clock::now();
        round_trip(fd->get(), ping);
        busy_pings.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        t0 = Clock::now();
        round_trip(fd->get(), play);
        replies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        round_trip(fd->get(), stop_all);
    }
    watch.stop = true;
    renderer.join();

    const double p = median(pings);
    fmt::print(
        "play_bench: play request to the first sound at the speaker mixer, medians of "
        "{} rounds (1 ms render blocks)\n",
        kRounds);
    fmt::print("{:>10} {:>12} {:>12}\n", "", "us", "x ping");
    fmt::print("{:>10} {:>12.1f} {:>12.2f}\n", "ping", p, 1.0);
    fmt::print("{:>10} {:>12.1f} {:>12.2f}\n", "cached", median(cached), median(cached) / p);
    fmt::print("{:>10} {:>12.1f} {:>12.2f}\n", "uncached", median(uncached), median(uncached) / p);
    const double ri = median(idle_replies);
    fmt::print("{:>10} {:>12.1f} {:>12.2f}   (after 15 ms without requests)\n", "reply", ri,
               ri / p);
    const double r = median(replies);
    const double bp = median(busy_pings);
    fmt::print("{:>10} {:>12.1f} {:>12.2f}   (back to back; its ping {:.1f} us)\n", "reply", r,
               r / bp, bp);
    fmt::print("ROW\t\"play\" reply vs \"ping\" (median)\t{:.1f} us\t{:.1f} us\t{:.2f}\t<= 2\t{}\n",
               r, bp, r / bp, r <= 2 * bp ? "yes" : "NO");
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(stdout);
    std::_Exit(0);
}
