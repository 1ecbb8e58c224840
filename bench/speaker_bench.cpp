// CPU time of the speaker thread over 60 s of playback, as a fraction of one
// core, against a reference that renders the same mixer blocks and copies
// them once (the bare work of the thread) in the same run.
//
// The speaker runs on the virtual backend: by default on its virtual clock
// (60 s of audio in as little real time as the machine allows; the fraction
// is then of the 60 s of audio), with --real-time on its real-time engine
// (60 s of wall time). Four looping voices play throughout.
//
//   tulmo-speaker-bench [--real-time] [--seconds N]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/mixer.h"
#include "platform/audio/virtual_backend.h"

#include "audio/mic_shared.h"
#include "audio/speaker.h"

namespace {

namespace pa = tulmo::platform::audio;
using namespace tulmo;

// CPU seconds of this process's thread named `name` (from /proc: schedstat's
// nanoseconds when the kernel keeps them, else stat's clock ticks).
double thread_cpu_seconds(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream sched(task.path() / "schedstat");
        double ns = 0;
        if (sched >> ns) return ns / 1e9;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        std::vector<std::string> fields;
        std::string f;
        for (std::size_t i = close + 2; i < text.size(); ++i) {
            if (text[i] == ' ') {
                fields.push_back(f);
                f.clear();
            } else {
                f += text[i];
            }
        }
        // utime and stime are fields 14 and 15 (11 and 12 after the state).
        if (fields.size() > 12) return (std::stod(fields[11]) + std::stod(fields[12])) / 100.0;
    }
    return -1;
}

double process_cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

engine::Clip tone(double hz, std::size_t frames) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] =
            0.2f * float(std::sin(2 * std::numbers::pi * hz * double(i) / 48000.0));
    return engine::Clip(std::move(s));
}

void play_voices(engine::MixerHandle& handle) {
    engine::PlayParams p;
    p.to_speaker = true;
    p.looped = true;
    for (int v = 0; v < 4; ++v)
        (void)engine::mixer_play(handle, std::uint64_t(v + 1), tone(220.0 * (v + 1), 48000), p);
}

// The reference: the same mixer, 10 ms blocks, one copy each.
double reference_seconds(int seconds) {
    auto [handle, mixer] = engine::mixer_new();
    play_voices(handle);
    std::vector<float> a(960), b(960), device(960);
    const double t0 = process_cpu_seconds();
    for (int i = 0; i < seconds * 100; ++i) {
        engine::mixer_render(mixer, a, b);
        std::memcpy(device.data(), b.data(), b.size() * sizeof(float));
    }
    return process_cpu_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    bool real_time = false;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--real-time") real_time = true;
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    }
    auto audio = pa::VirtualAudio::create(real_time ? pa::VirtualAudio::Mode::RealTime
                                                    : pa::VirtualAudio::Mode::VirtualClock);
    pa::VirtualDevice dev;
    dev.flow = pa::Flow::Render;
    dev.name = "Bench";
    audio->add_device(dev);
    pa::set_backend(audio);

    auto shared = std::make_shared<core::SpeakerShared>();
    base::QuitFlag quit;
    auto [handle, mixer] = engine::mixer_new();
    play_voices(handle);
    auto thread =
        core::spawn_speaker_thread(std::move(mixer), shared, core::mic_shared_new(), quit);
    if (!thread) {
        std::fprintf(stderr, "%s\n", thread.error().text().c_str());
        return 1;
    }
    const auto wall0 = std::chrono::steady_clock::now();
    if (real_time) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else {
        audio->virtual_clock()->wait_for_attached(1);
        for (int s = 0; s < seconds; ++s) audio->virtual_clock()->advance_ms(1000);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double speaker = thread_cpu_seconds("tulmo-speaker");
    quit.set();
    if (!real_time) {
        audio->virtual_clock()->advance_ms(300);
        audio->virtual_clock()->release_all();
    }
    thread->join();
    const double reference = reference_seconds(seconds);

    std::printf("speaker thread: %.3f s CPU over %d s of playback (%s, %.1f s wall)\n", speaker,
                seconds, real_time ? "real time" : "virtual clock", wall);
    std::printf("  fraction of one core: %.4f\n", speaker / seconds);
    std::printf("reference (mixer_render + copy, 10 ms blocks): %.3f s CPU\n", reference);
    std::printf("  ratio speaker / reference: %.2f\n", reference > 0 ? speaker / reference : 0.0);
    return 0;
}
