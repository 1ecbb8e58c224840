// Loudness as a program: `tulmo-devtool loudness` (the core's own
// measurement: integrated loudness and true peak, decoding first) against
// ffmpeg's ebur128 filter with its true peak doing the same on one thread,
// both reading the same ten minutes of 48 kHz stereo WAV, in turns, best of
// five, CPU time beside wall time.
//
//   tulmo-loudness-bench [seconds]     (default 600: ten minutes of audio)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench_util.h"

namespace fs = std::filesystem;
using tulmo::bench::best_children_in_turns;
using tulmo::bench::print_row;
using tulmo::bench::sh;

int main(int argc, char** argv) {
    const int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    const fs::path dir =
        fs::temp_directory_path() / ("tulmo-loudness-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path wav = dir / "in.wav";
    if (!sh(fmt::format("ffmpeg -nostdin -y -v error {} -c:a pcm_s16le '{}'",
                        tulmo::bench::noise_and_tone_input(secs, 48000), wav.string()))) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    const auto [ours, ref] =
        best_children_in_turns({TULMO_DEVTOOL_BIN, "loudness", wav.string()},
                               {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i",
                                wav.string(), "-af", "ebur128=peak=true", "-f", "null", "-"});
    fs::remove_all(dir);
    if (!ours.ok || !ref.ok) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    std::printf("loudness + true peak, %d s 48 kHz WAV: ours %s s, ffmpeg %s s, ratio %.2f (cpu)\n",
                secs, tulmo::bench::timing_text(ours).c_str(),
                tulmo::bench::timing_text(ref).c_str(), ours.cpu / ref.cpu);
    print_row(fmt::format("loudness {} s 48 kHz vs ffmpeg ebur128=peak=true", secs), ours, ref,
              1.0);
    return 0;
}
