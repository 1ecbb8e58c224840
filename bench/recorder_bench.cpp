// Recorder costs.
//
// 1. CPU of each capture thread ("tulmo-record", and for "both" its side
//    threads) while it captures the real-time virtual backend for a few
//    seconds, against the virtual device engine's own thread, which makes
//    the same audio in the same run.
// 2. How long a 60 s grab holds the replay ring's lock (its snapshot), and a
//    "both" grab the tracks lock (two snapshots), against a plain copy of the
//    same bytes.
//
// Prints times and ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/virtual_backend.h"

#include "audio/record.h"
#include "audio/record_capture.h"

namespace pa = tulmo::platform::audio;
using namespace tulmo::core;
using Clock = std::chrono::steady_clock;

namespace {

// CPU nanoseconds per thread name (the first 15 bytes, as the OS keeps it).
std::map<std::string, double> thread_cpu_ns() {
    std::map<std::string, double> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm"), sched(task.path() / "schedstat");
        std::string name;
        double ns = 0;
        if (std::getline(comm, name) && (sched >> ns)) out[name] += ns;
    }
    return out;
}

void capture_cpu(const char* label, RecordSource source, std::shared_ptr<pa::VirtualAudio> audio) {
    pa::set_backend(audio);
    const double secs = 3.0;
    {
        Recorder rec(std::filesystem::temp_directory_path() / "tulmo-bench-recordings");
        if (auto r = rec.configure_replay_buffer(10, source, std::nullopt); !r) {
            std::printf("%s: %s\n", label, r.error().text().c_str());
            return;
        }
        const auto before = thread_cpu_ns();
        std::this_thread::sleep_for(std::chrono::duration<double>(secs));
        const auto after = thread_cpu_ns();
        const auto used = [&](const std::string& n) {
            const auto a = after.find(n), b = before.find(n);
            return (a == after.end() ? 0 : a->second) - (b == before.end() ? 0 : b->second);
        };
        const double engine = used("tulmo-audio-vir");
        std::printf("%s (engine thread %.2f ms CPU/s):\n", label, engine / 1e6 / secs);
        for (const char* t : {"tulmo-record", "tulmo-record-Sp", "tulmo-record-Mi"}) {
            if (!after.count(t)) continue;
            const double ns = used(t);
            std::printf("  %-16s %.2f ms CPU/s (%.3f %% of a core), %.2f x the engine\n", t,
                        ns / 1e6 / secs, ns / 1e7 / secs, engine > 0 ? ns / engine : 0.0);
        }
        (void)rec.configure_replay_buffer(0, source, std::nullopt);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the threads end
    pa::set_backend(nullptr);
}

template <class F>
double best_ms(F&& f, int runs = 7) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// A recorder whose "capture thread" only reports an open source: the
// benchmark fills the shared state itself.
CaptureRuntime idle_runtime() {
    return CaptureRuntime{[] { return std::int64_t(0); },
                          [](CaptureThreadArgs a) {
                              a.shared->capture_rate.store(48000);
                              while (!a.stop->load())
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              a.shared->running.store(false);
                          }};
}

void grab_lock(RecordSource source) {
    Recorder rec(std::filesystem::temp_directory_path() / "tulmo-bench-recordings", idle_runtime());
    if (!rec.configure_replay_buffer(60, source, std::nullopt)) return;
    RecorderShared& sh = *rec.shared();
    const std::size_t n = 48000u * 60 * 2;
    std::vector<float> sixty(n, 0.25f);
    {
        std::lock_guard lock(sh.ring_lock);
        sh.replay_ring.write(sixty);
    }
    {
        std::lock_guard lock(sh.tracks_lock);
        sh.output_ring = ReplayRing::zeroed(n);
        sh.mic_ring = ReplayRing::zeroed(n);
        sh.output_ring.write(sixty);
        sh.mic_ring.write(sixty);
    }
    std::vector<float> copy(n);
    const double memcpy_ms = best_ms([&] { std::memcpy(copy.data(), sixty.data(), n * 4); });
    // The grab's sections as grab_last_seconds runs them: the copies sized
    // before the lock, the lock held for the copy.
    std::vector<float> a(n), b(n);
    const double ring_ms = best_ms([&] {
        std::lock_guard lock(sh.ring_lock);
        sh.replay_ring.snapshot_last(a, n);
    });
    const double tracks_ms = best_ms([&] {
        std::lock_guard lock(sh.tracks_lock);
        sh.output_ring.snapshot_last(a, n);
        sh.mic_ring.snapshot_last(b, n);
    });
    const double whole_ms = best_ms([&] { (void)rec.grab_last_seconds(60); });
    std::printf("%s 60 s grab: ring lock held %.2f ms (%.2f x a %.2f ms copy)",
                source == RecordSource::Both ? "both" : "mic", ring_ms, ring_ms / memcpy_ms,
                memcpy_ms);
    if (source == RecordSource::Both)
        std::printf(", tracks lock %.2f ms (%.2f x two copies)", tracks_ms,
                    tracks_ms / (2 * memcpy_ms));
    std::printf("; whole grab %.2f ms\n", whole_ms);
    (void)rec.configure_replay_buffer(0, source, std::nullopt);
}

}  // namespace

int main() {
    auto world = [](bool tone) {
        auto audio = pa::VirtualAudio::create(pa::VirtualAudio::Mode::RealTime);
        pa::VirtualDevice d;
        d.name = "Hoparlör";
        const std::string out = audio->add_device(d);
        d.flow = pa::Flow::Capture;
        d.name = "Mikrofon";
        audio->add_device(d);
        if (tone) {
            pa::VirtualSession s;
            s.device_id = out;
            s.pid = 4242;
            s.exe_path = "player";
            s.tone_hz = 440;
            audio->add_session(s);
        }
        return audio;
    };
    capture_cpu("mic", RecordSource::Mic, world(false));
    capture_cpu("speaker, a tone playing", RecordSource::Speaker, world(true));
    capture_cpu("speaker, nothing playing (silence kept on time)", RecordSource::Speaker,
                world(false));
    capture_cpu("both", RecordSource::Both, world(true));
    grab_lock(RecordSource::Mic);
    grab_lock(RecordSource::Both);
    return 0;
}
