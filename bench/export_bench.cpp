// FLAC export as a program: `tulmo-devtool export … flac` (the core's own
// export) against the flac program at -5 with the same block size, both from
// the same 48 kHz stereo WAV file, each as a process in the same run. Also
// the sizes of both outputs (the encoder settings are the check: sizes within
// a fraction of a percent) and the devtool's peak memory against the decoded
// samples (4 bytes each) it holds once.
//
//   tulmo-export-bench [seconds]     (default 600: ten minutes of audio)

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
    int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    fs::path dir = fs::temp_directory_path() / ("tulmo-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path wav = dir / "in.wav";
    if (!sh(fmt::format("ffmpeg -nostdin -y -v error {} -c:a pcm_s16le '{}'",
                        tulmo::bench::noise_and_tone_input(secs, 48000), wav.string()))) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    fs::path ours_out = dir / "ours.flac", ref_out = dir / "ref.flac";
    const auto [ours, ref] = best_children_in_turns(
        {TULMO_DEVTOOL_BIN, "export", wav.string(), ours_out.string(), "flac"},
        {"flac", "-s", "-f", "-5", "-b", "4096", "-o", ref_out.string(), wav.string()});
    if (!ours.ok || !ref.ok) {
        std::fprintf(stderr, "an export failed\n");
        return 1;
    }
    // 16-bit stereo WAV: two bytes a sample after a 44-byte header, more or
    // less its metadata; the decoded samples are floats.
    const double decoded_mb =
        static_cast<double>(fs::file_size(wav)) / 2.0 * 4.0 / (1024.0 * 1024.0);
    const auto ours_bytes = static_cast<double>(fs::file_size(ours_out));
    const auto ref_bytes = static_cast<double>(fs::file_size(ref_out));
    std::printf("%-6s %10s %10s %8s %12s %12s %10s %10s\n", "format", "tulmo cpu", "flac cpu",
                "ratio", "tulmo bytes", "flac bytes", "tulmo MB", "decoded MB");
    std::printf(
        "%-6s %10.3f %10.3f %8.2f %12.0f %12.0f %10.1f %10.1f   (ratio = tulmo / flac -5 "
        "-b 4096)\n",
        "flac", ours.cpu, ref.cpu, ours.cpu / ref.cpu, ours_bytes, ref_bytes, ours.peak_mb,
        decoded_mb);
    // On CPU time: a long sound is encoded in pieces on several cores at
    // once, which shortens the wait, while flac runs on one; the work is what
    // is compared.
    print_row(fmt::format("FLAC export {} s 48 kHz vs flac -5", secs), ours, ref, 1.0);
    print_row("FLAC export size vs flac -5", fmt::format("{:.0f}", ours_bytes),
              fmt::format("{:.0f}", ref_bytes), ours_bytes / ref_bytes, 1.01);
    print_row("FLAC export peak memory vs decoded samples", fmt::format("{:.0f} MB", ours.peak_mb),
              fmt::format("{:.0f} MB", decoded_mb), ours.peak_mb / decoded_mb, 2.0);
    fs::remove_all(dir);
    return 0;
}
