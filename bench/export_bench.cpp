// FLAC export speed against the flac program with the same block size, both
// from the same WAV file, in the same run.
//
//   tulmo-export-bench [seconds]     (default 600: ten minutes of audio)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/export.h"

#include "bench_util.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

int main(int argc, char** argv) {
    int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    fs::path dir = fs::temp_directory_path() / ("tulmo-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path wav = dir / "in.wav";
    if (!sh(fmt::format("ffmpeg -nostdin -y -v error {} -c:a pcm_s16le '{}'",
                        tulmo::bench::noise_and_tone_input(secs), wav.string()))) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    fs::path ours_out = dir / "ours.flac", ref_out = dir / "ref.flac";
    double ours = best_of_3([&] {
        auto r = tulmo::engine::export_audio(wav, ours_out, tulmo::engine::ExportFormat::flac, 0);
        if (!r) std::fprintf(stderr, "%s\n", r.error().text().c_str());
        return r.has_value();
    });
    double ref = best_of_3([&] {
        return sh(
            fmt::format("flac -s -f -5 -b 4096 -o '{}' '{}'", ref_out.string(), wav.string()));
    });
    std::printf("%-6s %10s %10s %8s %12s %12s\n", "format", "tulmo s", "flac s", "ratio",
                "tulmo bytes", "flac bytes");
    std::printf("%-6s %10.3f %10.3f %8.2f %12ju %12ju   (ratio = tulmo / flac -5 -b 4096)\n",
                "flac", ours, ref, ours / ref, std::uintmax_t(fs::file_size(ours_out)),
                std::uintmax_t(fs::file_size(ref_out)));
    fs::remove_all(dir);
    return 0;
}
