// Microphone route costs:
// - CPU of the "tulmo-mic" thread while live, as a fraction of one core
//   (thread CPU time over wall time), on the virtual backend in real time:
//   the virtual-microphone route capturing a microphone and mixing a sound,
//   and the feed path with a stand-in component calling every 10 ms;
// - one `feed_write` of a 10 ms stereo block at 44.1 kHz against one memcpy
//   of the same 8-slot frames into a ring of the feed's size;
// - one resampler block (480 → 441 stereo frames) against a naive linear
//   interpolation of the same block.
// Prints times and ratios.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "feed/feed.h"
#include "feed/testing/stand_in_component.h"
#include "platform/audio/virtual_backend.h"
#include "platform/shm.h"

#include "audio/mic_resampler.h"
#include "audio/mic_route.h"
#include "audio/mic_shared.h"

namespace fs = std::filesystem;
namespace pa = tulmo::platform::audio;
using namespace tulmo;

namespace {

double seconds_per_call(const std::function<void()>& work, int calls) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / calls);
    }
    return best;
}

// CPU nanoseconds of the thread called `name` (first field of schedstat).
long long thread_cpu_ns(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "schedstat");
        long long ns = -1;
        stat >> ns;
        return ns;
    }
    return -1;
}

engine::Clip tone(std::size_t frames) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] =
            0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
    return engine::Clip(std::move(s));
}

// Runs the route thread for `seconds` with `drive` called every 10 ms on the
// bench's thread; answers the thread's CPU over the wall time.
double route_cpu(const std::shared_ptr<core::MicShared>& shared, double seconds,
                 const std::function<void()>& drive) {
    auto [handle, mixer] = engine::mixer_new();
    engine::PlayParams p;
    p.to_mic = true;
    (void)engine::mixer_play(handle, 1, tone(std::size_t(48000 * (seconds + 2))), p);
    base::QuitFlag quit;
    auto thread = core::spawn_mic_thread(std::move(mixer), shared, quit);
    if (!thread) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
    const long long cpu0 = thread_cpu_ns("tulmo-mic");
    const auto t0 = std::chrono::steady_clock::now();
    auto next = t0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        drive();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const long long cpu1 = thread_cpu_ns("tulmo-mic");
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool was_live =
        shared->route.route_state.load() == std::uint8_t(core::MicRouteState::Live);
    quit.set();
    thread->join();
    if (!was_live) std::printf("  (the route was not live)\n");
    return double(cpu1 - cpu0) / 1e9 / wall;
}

}  // namespace

int main() {
    platform::set_shm_name_prefix("tulmo-bench-mic.");
    auto audio = pa::VirtualAudio::create(pa::VirtualAudio::Mode::RealTime);
    pa::set_backend(audio);
    pa::VirtualDevice mic;
    mic.flow = pa::Flow::Capture;
    mic.name = "Bench Mikrofon";
    const std::string mic_id = audio->add_device(mic);
    pa::VirtualDevice sink;
    sink.flow = pa::Flow::Render;
    sink.name = "Tulmo Mikrofon Girişi";
    const std::string sink_id = audio->add_device(sink);

    std::printf("microphone thread CPU while live (fraction of one core):\n");
    {
        auto shared = core::mic_shared_new();
        std::vector<float> voice(960, 0.1f);
        const double f = route_cpu(shared, 3.0, [&] {
            audio->push_capture(mic_id, voice);
            (void)audio->take_rendered(sink_id);
        });
        std::printf("  virtual microphone route: %.4f\n", f);
    }
    {
        auto shared = core::mic_shared_new();
        shared->route.feed_path.store(true);
        auto component = feed::testing::StandInComponent::attach(48000, 2);
        if (!component) {
            std::printf("  stand-in component: %s\n", component.error().text().c_str());
            return 1;
        }
        std::vector<float> in(960, 0.1f), out(960);
        const double f = route_cpu(shared, 3.0, [&] { component->process(in, out); });
        std::printf("  feed path (adding mode):  %.4f\n", f);
    }

    {
        auto feed = feed::feed_open_or_create();
        if (!feed) {
            std::printf("feed: %s\n", feed.error().text().c_str());
            return 1;
        }
        // The reference moves the same bytes (441 frames of 8 slots) into
        // an advancing ring of the feed's size with one memcpy per call.
        std::vector<float> block(882, 0.25f), frames(441 * 8, 0.25f);
        std::vector<float> ring(std::size_t(feed::kFeedCapacityFrames) * 8);
        std::size_t at = 0;
        const double write = seconds_per_call(
            [&] {
                feed->header()->read_pos = feed->header()->write_pos;  // always room
                feed::feed_write(*feed, block, 2);
            },
            20000);
        const double copy = seconds_per_call(
            [&] {
                if (at + frames.size() > ring.size()) at = 0;
                std::memcpy(ring.data() + at, frames.data(), frames.size() * sizeof(float));
                at += frames.size();
                asm volatile("" ::"r"(ring.data()) : "memory");
            },
            20000);
        std::printf(
            "feed_write, 441 stereo frames: %.0f ns (memcpy of its frames %.0f ns, ratio %.2f)\n",
            write * 1e9, copy * 1e9, write / copy);
    }
    {
        auto r = core::mic_resampler_new(44100, 2);
        if (!r) return 1;
        std::vector<float> block(960);
        for (std::size_t i = 0; i < 480; ++i)
            block[2 * i] = block[2 * i + 1] = float(std::sin(double(i) * 0.05));
        const double fft = seconds_per_call([&] { (void)core::resample_block(*r, block); }, 5000);
        std::vector<float> out(882);
        const double linear = seconds_per_call(
            [&] {
                for (std::size_t j = 0; j < 441; ++j) {
                    const double pos = double(j) * 480.0 / 441.0;
                    const auto a = std::size_t(pos);
                    const std::size_t b = std::min<std::size_t>(a + 1, 479);
                    const float t = float(pos - double(a));
                    for (int c = 0; c < 2; ++c)
                        out[2 * j + c] = block[2 * a + c] * (1 - t) + block[2 * b + c] * t;
                }
                asm volatile("" ::"r"(out.data()) : "memory");
            },
            5000);
        std::printf(
            "resample_block 48000 → 44100 Hz stereo: %.1f µs (linear interpolation %.1f µs, "
            "ratio %.1f; %.4f of the block's 10 ms)\n",
            fft * 1e6, linear * 1e6, fft / linear, fft / 0.010);
    }
    (void)platform::shm_remove(feed::kFeedName);
    (void)platform::shm_remove(feed::kTapName);
    pa::set_backend(nullptr);
    return 0;
}
