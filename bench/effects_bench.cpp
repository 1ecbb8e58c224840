// Offline effects on 60 s of 48 kHz stereo: the time stretch against
// `sox … tempo`, and the full effect chain against a comparable sox chain,
// both in the same run. sox's times include its start and its file I/O on raw
// floats in a temporary folder; ours are the render call alone.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/effects_render.h"
#include "platform/process.h"

#include "bench_util.h"

using namespace tulmo::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 60;

using tulmo::bench::seconds_since;

// sox with its effect words (fixed by this program), no shell.
double time_sox(const fs::path& in, const fs::path& out, const std::string& effects) {
    tulmo::platform::SpawnOptions opts;
    opts.argv = {"sox", "-t",        "f32", "-r",  "48000",     "-c",
                 "2",   in.string(), "-t",  "f32", out.string()};
    std::istringstream words(effects);
    for (std::string w; words >> w;) opts.argv.push_back(w);
    opts.stdout_mode = tulmo::platform::StdioMode::null;
    opts.stderr_mode = tulmo::platform::StdioMode::null;
    const auto t0 = Clock::now();
    auto child = tulmo::platform::spawn_process(opts);
    if (!child) return -1.0;
    auto status = child->wait();
    const double s = seconds_since(t0);
    return status && *status == 0 ? s : -1.0;
}

double time_render(const DecodedAudio& a, const Effects& e, std::size_t* frames) {
    const auto t0 = Clock::now();
    auto out = render_effects(a, e);
    const double s = seconds_since(t0);
    if (!out) {
        std::printf("render failed: %s\n", out.error().text().c_str());
        return -1.0;
    }
    *frames = out->frames();
    return s;
}

void report(const char* what, double ours, double sox) {
    std::printf("%-28s ours %.3f s (%.1fx real time)", what, ours, kSeconds / ours);
    if (sox > 0)
        std::printf(", sox %.3f s, ratio ours / sox %.2f\n", sox, ours / sox);
    else
        std::printf(", sox not available\n");
}

}  // namespace

int main() {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    DecodedAudio a{{}, kRate, 2};
    const std::size_t frames = std::size_t(kSeconds * kRate);
    a.samples.resize(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = double(f) / kRate;
        a.samples[2 * f] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)) + noise(rng);
        a.samples[2 * f + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 330 * t)) + noise(rng);
    }

    const fs::path dir =
        fs::temp_directory_path() / ("tulmo-effects-bench-" + std::to_string(rng()));
    fs::create_directories(dir);
    const fs::path in = dir / "in.f32", out = dir / "out.f32";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(a.samples.data()),
               std::streamsize(a.samples.size() * sizeof(float)));

    std::size_t n = 0;
    for (float speed : {2.0f, 0.8f}) {
        Effects e;
        e.speed = speed;
        const double ours = time_render(a, e, &n);
        const double sox = time_sox(in, out, "tempo " + std::to_string(speed));
        const std::string label = "time stretch speed " + std::to_string(speed).substr(0, 3);
        report(label.c_str(), ours, sox);
    }

    Effects all;
    all.semitones = 3;
    all.speed = 1.1f;
    all.reverb = 0.5f;
    all.bass = 3;
    all.treble = -3;
    all.gain = -2;
    all.radio = 0.3f;
    all.fade_in_ms = 500;
    all.fade_out_ms = 500;
    all.tremolo = 0.3f;
    all.chorus = 0.4f;
    all.drive = 0.3f;
    all.swirl = 0.5f;
    all.muffle = 0.2f;
    all.reverse = true;
    const double ours = time_render(a, all, &n);
    // sox cannot fade out raw input of unknown length: its chain fades in only.
    const double sox = time_sox(in, out,
                                "tempo 1.1 pitch 300 bass 3 200 treble -3 3000 sinc -8000 "
                                "overdrive 5 chorus 0.7 0.9 20 0.4 0.25 2 -t tremolo 5 30 "
                                "reverb 50 reverse gain -2 fade 0.5");
    report("full chain", ours, sox);
    std::printf("(full chain output: %zu frames)\n", n);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
