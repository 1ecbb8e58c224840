// Offline effects on 60 s of 48 kHz stereo: the time stretch against
// `sox … tempo`, and the full effect chain against a comparable sox chain.
// Both sides are programs reading the same 16-bit WAV and writing a 16-bit
// WAV (`tulmo-devtool effects`), in turns, best of five, CPU time beside
// wall; the render call alone in this process is printed beside them.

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

#include "bench_util.h"

using namespace tulmo::engine;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 60;

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream words(text);
    for (std::string w; words >> w;) out.push_back(w);
    return out;
}

// Ours as a program and sox, in turns; `fields` are the effects record's
// field=value words, `sox_effects` sox's effect words.
void compare(const char* what, const DecodedAudio& a, const Effects& e, const fs::path& in,
             const fs::path& dir, const std::string& fields, const std::string& sox_effects,
             double goal) {
    std::vector<std::string> ours = {TULMO_DEVTOOL_BIN, "effects", in.string(),
                                     (dir / "ours.wav").string()};
    for (auto& w : words_of(fields)) ours.push_back(w);
    std::vector<std::string> sox = {"sox", in.string(), "-b", "16", (dir / "sox.wav").string()};
    for (auto& w : words_of(sox_effects)) sox.push_back(w);
    const auto [o, r] = tulmo::bench::best_children_in_turns(ours, sox);
    const auto render = tulmo::bench::time_once([&] { return bool(render_effects(a, e)); });
    if (!o.ok || !r.ok || !render) {
        std::printf("%s: a run failed\n", what);
        return;
    }
    std::printf("%-28s devtool %s s, sox %s s, ratio %.2f (cpu); render alone %s s\n", what,
                tulmo::bench::timing_text(o).c_str(), tulmo::bench::timing_text(r).c_str(),
                o.cpu / r.cpu, tulmo::bench::timing_text(*render).c_str());
    tulmo::bench::print_row(fmt::format("{}, 60 s vs sox", what), o, r, goal);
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
    const fs::path raw = dir / "in.f32", in = dir / "in.wav";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(a.samples.data()),
               std::streamsize(a.samples.size() * sizeof(float)));
    if (!tulmo::bench::sh("sox -t f32 -r 48000 -c 2 '" + raw.string() + "' -b 16 '" + in.string() +
                          "'"))
        return 1;

    for (float speed : {2.0f, 0.8f}) {
        Effects e;
        e.speed = speed;
        const std::string s = std::to_string(speed).substr(0, 3);
        compare(("time stretch speed " + s).c_str(), a, e, in, dir, "speed=" + s, "tempo " + s,
                1.2);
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
    compare("full chain", a, all, in, dir,
            "semitones=3 speed=1.1 reverb=0.5 bass=3 treble=-3 gain=-2 radio=0.3 fade_in_ms=500 "
            "fade_out_ms=500 tremolo=0.3 chorus=0.4 drive=0.3 swirl=0.5 muffle=0.2 reverse=1",
            // sox knows the length only before its tempo: the fades go first.
            "fade 0.5 -0 0.5 tempo 1.1 pitch 300 bass 3 200 treble -3 3000 sinc -8000 overdrive 5 "
            "chorus 0.7 0.9 20 0.4 0.25 2 -t tremolo 5 30 reverb 50 reverse gain -2",
            tulmo::bench::kNoGoal);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
