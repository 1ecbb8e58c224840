// Resampler speed: ten minutes of 44.1 kHz stereo to 48 kHz against
// `sox … rate -v 48000` on the same file, both as programs file to file
// (`tulmo-devtool resample`), in turns, best of five, CPU time beside wall;
// and the prime-heavy pair 44100 → 43341 (chunks of 14700 → 14447 frames)
// against our own 44.1 → 48 kHz in memory. Below 1 means we are faster.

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

// Builds interleaved stereo, with frame f at samples 2f and 2f + 1. Both channels carry the 440 Hz
// tone, inverted on the right, and each sample gets its own noise value. The fixed seed gives
// repeated runs the same input.
DecodedAudio ten_minutes() {
    DecodedAudio a;
    a.sample_rate = 44100;
    a.channels = 2;
    // That is 26,460,000 frames, which still fits an int. With two channels the vector holds
    // 52,920,000 floats, about 212 MB.
    const std::size_t frames = 10 * 60 * 44100;
    a.samples.resize(frames * 2);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t f = 0; f < frames; ++f) {
        // The angle stays in double and only its sine is narrowed. By the last frame it has grown
        // to about 1.66 million radians, where neighbouring floats are 0.125 apart, so a float
        // angle would distort the tone.
        const float tone = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(f) / 44100));
        a.samples[2 * f] = tone + noise(rng);
        a.samples[2 * f + 1] = -tone + noise(rng);
    }
    return a;
}

// Writes the bare floats in the machine's byte order with no header, so a reader must be told
// rate, channels and format. If the path cannot be opened, the write does nothing and the result
// is false.
bool write_raw(const fs::path& p, const std::vector<float>& s) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
    return bool(out);
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "tulmo-resample-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    // Afterwards tmpl holds the name of the new folder.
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

    // Raw input has no header, so its rate, channel count and sample format are spelled out here.
    // The output side repeats only the format, since its rate comes from the rate effect at the
    // end.
    const std::vector<std::string> sox_argv = {"sox",
                                               "-t",
                                               "raw",
                                               "-r",
                                               "44100",
                                               "-c",
                                               "2",
                                               "-e",
                                               "floating-point",
                                               "-b",
                                               "32",
                                               in_path.string(),
                                               "-t",
                                               "raw",
                                               "-e",
                                               "floating-point",
                                               "-b",
                                               "32",
                                               sox_out.string(),
                                               "rate",
                                               "-v",
                                               "48000"};
    // File to file as programs, in turns, best of five: sox and
    // `tulmo-devtool resample` each read the file, resample and write.
    const auto [ours_file, sox] = tulmo::bench::best_children_in_turns(
        {TULMO_DEVTOOL_BIN, "resample", in_path.string(), "2", "44100", "48000", our_out.string()},
        sox_argv);
    // Both programs must have succeeded, because the ratios below divide one time by the other.
    if (!ours_file.ok || !sox.ok) {
        std::fprintf(stderr, "a resampling program failed\n");
        return 1;
    }
    // In memory only, for the chunked pair's cost against the plain one.
    std::size_t frames_48 = 0, frames_43 = 0;
    // Both sides are our own resampler here: the 48000 run comes back as mem->ours and the 43341
    // run as mem->ref.
    const auto mem = tulmo::bench::best_in_turns(
        [&] {
            auto r = tulmo::engine::resample_audio(audio, 48000);
            frames_48 = r ? r->frames() : 0;
            return r.has_value();
        },
        [&] {
            // The greatest common divisor of 44100 and 43341 is only 3, which gives the 14700 to
            // 14447 chunks. For 48000 it is 300, which leaves the far smaller step of 147 to 160.
            auto r = tulmo::engine::resample_audio(audio, 43341);
            frames_43 = r ? r->frames() : 0;
            return r.has_value();
        });
    if (!mem) return 1;

    std::printf("sox rate -v 48000, file to file:  %s s\n", tulmo::bench::timing_text(sox).c_str());
    std::printf("ours 44100 -> 48000, file to file: %s s   ratio ours/sox %.2f (cpu)\n",
                tulmo::bench::timing_text(ours_file).c_str(), ours_file.cpu / sox.cpu);
    std::printf("ours 44100 -> 48000, in memory:    %s s   (%zu frames)\n",
                tulmo::bench::timing_text(mem->ours).c_str(), frames_48);
    std::printf(
        "ours 44100 -> 43341, in memory:    %s s   ratio 43341/48000 %.2f (cpu)  (%zu "
        "frames)\n",
        tulmo::bench::timing_text(mem->ref).c_str(), mem->ref.cpu / mem->ours.cpu, frames_43);
    tulmo::bench::print_row("resample 10 min 44.1 -> 48 kHz vs sox rate -v", ours_file, sox, 1.0);
    // The ref side goes first, so that the row shows the cost of 43341 over that of 48000, as in
    // the line printed above.
    tulmo::bench::print_row("resample in memory 44.1 -> 43.341 vs 44.1 -> 48 kHz", mem->ref,
                            mem->ours, tulmo::bench::kNoGoal);

    // With the error_code overload a failed removal does not throw once the results are out.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
