// CPU of the microphone route with the voice changer, as a fraction of one
// core (the CPU time of "tulmo-mic" and of the voice changer's worker
// "tulmo-voice-work", which runs the chain a block ahead of it, over wall
// time), on the virtual
// backend in real time, in the virtual-cable route: a voice-like signal goes
// into the microphone every 10 ms and the cable's output is drained. The
// reference is the same route with the voice changer off; each active row
// prints its ratio to it.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/virtual_backend.h"
#include "platform/shm.h"

#include "audio/mic_route.h"
#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "settings/voice_settings.h"
#include "voice_signal.h"

namespace fs = std::filesystem;
namespace pa = tulmo::platform::audio;
using namespace tulmo;

namespace {

// CPU nanoseconds of the route's threads (first field of schedstat; the
// kernel keeps 15 bytes of a name).
long long route_cpu_ns() {
    long long sum = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != "tulmo-mic" && n != std::string("tulmo-voice-work").substr(0, 15)) continue;
        std::ifstream stat(task.path() / "schedstat");
        long long ns = 0;
        stat >> ns;
        sum += ns;
    }
    return sum;
}

struct Devices {
    std::shared_ptr<pa::VirtualAudio> audio;
    std::string mic, cable;
};

double mic_cpu(const Devices& d, const core::VoiceSettings& voice, double seconds) {
    auto shared = core::mic_shared_new();
    shared->route.use_cable.store(true);
    core::apply_ai_voice_settings(*shared, voice);
    auto [handle, mixer] = engine::mixer_new();
    base::QuitFlag quit;
    auto thread = core::spawn_mic_thread(std::move(mixer), shared, quit);
    if (!thread) return -1;
    // Stereo 10 ms blocks of the voice signal, in the device's format.
    const std::vector<float> mono = bench::voice_signal(100);
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    std::size_t at = 0;
    auto drive = [&] {
        d.audio->push_capture(d.mic, std::span<const float>(stereo).subspan(at, 960));
        at = (at + 960) % stereo.size();
        (void)d.audio->take_rendered(d.cable);
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);  // settle
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        drive();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const long long cpu0 = route_cpu_ns();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        drive();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const long long cpu1 = route_cpu_ns();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto state = core::voice_state(*shared);
    const bool was_live =
        shared->route.route_state.load() == std::uint8_t(core::MicRouteState::Live);
    quit.set();
    thread->join();
    if (!was_live) std::printf("  (the route was not live)\n");
    if (voice.enabled && state != core::VoiceChangerState::Active)
        std::printf("  (the voice changer was not active)\n");
    return double(cpu1 - cpu0) / 1e9 / wall;
}

}  // namespace

int main() {
    platform::set_shm_name_prefix("tulmo-bench-voice-mic.");
    auto audio = pa::VirtualAudio::create(pa::VirtualAudio::Mode::RealTime);
    pa::set_backend(audio);
    pa::VirtualDevice mic;
    mic.flow = pa::Flow::Capture;
    mic.name = "Bench Mikrofon";
    pa::VirtualDevice cable;
    cable.flow = pa::Flow::Render;
    cable.name = "CABLE Input";
    const Devices d{audio, audio->add_device(mic), audio->add_device(cable)};

    core::VoiceSettings off = core::default_voice_settings();
    off.enabled = false;
    core::VoiceSettings light = off;
    light.enabled = true;
    light.effect = "builtin:stadium";
    light.clean = core::CleanParams{};
    light.clean.denoise = 0.5f;
    light.clean.engine = engine::CleanEngine::Light;
    core::VoiceSettings studio = off;
    studio.enabled = true;
    studio.effect = "builtin:chipmunk";  // the default clean-up: the studio profile

    std::printf("\"tulmo-mic\" CPU in the virtual-cable route (fraction of one core):\n");
    const double base = mic_cpu(d, off, 3.0);
    std::printf("  voice changer off (reference):        %.4f\n", base);
    for (const auto& [name, v] : {std::pair{"\"stadium\", light denoiser 0.5", light},
                                  std::pair{"\"chipmunk\", studio clean-up", studio}}) {
        const double f = mic_cpu(d, v, 3.0);
        std::printf("  %-38s %.4f (ratio %.2f, +%.4f of a core)\n", name, f, f / base, f - base);
    }
    pa::set_backend(nullptr);
    return 0;
}
