// Resampler speed: ten minutes of 44.1 kHz stereo to 48 kHz against
// `sox … rate -v 48000` on the same file, and the prime-heavy pair
// 44100 → 43341 (chunks of 14700 → 14447 frames) against our own 44.1 → 48 kHz
// time. Prints times and ratios; below 1 means we are faster.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/convert.h"

#include "bench_util.h"

namespace fs = std::filesystem;
using tulmo::engine::DecodedAudio;

namespace {

using tulmo::bench::best_of_3;

DecodedAudio ten_minutes() {
    DecodedAudio a;
    a.sample_rate = 44100;
    a.channels = 2;
    const std::size_t frames = 10 * 60 * 44100;
    a.samples.resize(frames * 2);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t f = 0; f < frames; ++f) {
        const float tone = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(f) / 44100));
        a.samples[2 * f] = tone + noise(rng);
        a.samples[2 * f + 1] = -tone + noise(rng);
    }
    return a;
}

bool write_raw(const fs::path& p, const std::vector<float>& s) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
    return bool(out);
}

bool read_raw(const fs::path& p, std::vector<float>& s) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    const auto size = std::size_t(in.tellg());
    in.seekg(0);
    s.resize(size / sizeof(float));
    in.read(reinterpret_cast<char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
    return bool(in);
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "tulmo-resample-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const fs::path in_path = dir / "in.f32";
    const fs::path sox_out = dir / "sox.f32";
    const fs::path our_out = dir / "ours.f32";

    const DecodedAudio audio = ten_minutes();
    if (!write_raw(in_path, audio.samples)) return 1;
    std::printf("input: 10 min of 44100 Hz stereo (%zu frames)\n", audio.frames());

    const std::string sox_cmd = "sox -t raw -r 44100 -c 2 -e floating-point -b 32 '" +
                                in_path.string() + "' -t raw -e floating-point -b 32 '" +
                                sox_out.string() + "' rate -v 48000";
    const double sox = best_of_3([&] { return std::system(sox_cmd.c_str()) == 0; });
    if (sox < 0) {
        std::fprintf(stderr, "sox failed: %s\n", sox_cmd.c_str());
        return 1;
    }

    // File to file, as sox works.
    const double ours_file = best_of_3([&] {
        DecodedAudio a;
        a.sample_rate = 44100;
        a.channels = 2;
        if (!read_raw(in_path, a.samples)) return false;
        auto r = tulmo::engine::resample_audio(a, 48000);
        return r && write_raw(our_out, r->samples);
    });
    // In memory only.
    std::size_t frames_48 = 0, frames_43 = 0;
    const double ours_48 = best_of_3([&] {
        auto r = tulmo::engine::resample_audio(audio, 48000);
        frames_48 = r ? r->frames() : 0;
        return r.has_value();
    });
    const double ours_43 = best_of_3([&] {
        auto r = tulmo::engine::resample_audio(audio, 43341);
        frames_43 = r ? r->frames() : 0;
        return r.has_value();
    });
    if (ours_file < 0 || ours_48 < 0 || ours_43 < 0) return 1;

    std::printf("sox rate -v 48000, file to file:  %.3f s\n", sox);
    std::printf("ours 44100 -> 48000, file to file: %.3f s   ratio ours/sox %.2f\n", ours_file,
                ours_file / sox);
    std::printf("ours 44100 -> 48000, in memory:    %.3f s   ratio ours/sox %.2f  (%zu frames)\n",
                ours_48, ours_48 / sox, frames_48);
    std::printf(
        "ours 44100 -> 43341, in memory:    %.3f s   ratio 43341/48000 %.2f  (%zu frames)\n",
        ours_43, ours_43 / ours_48, frames_43);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
