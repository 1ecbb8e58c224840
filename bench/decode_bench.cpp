// Decoding speed of the built-in stage against the ffmpeg program doing the
// same work (decode to 32-bit floats, output thrown away) in the same run.
//
//   tulmo-decode-bench [seconds]     (default 600: ten minutes of audio)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/decode.h"

#include "bench_util.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

int main(int argc, char** argv) {
    int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    fs::path dir = fs::temp_directory_path() / ("tulmo-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string src = tulmo::bench::noise_and_tone_input(secs);
    struct Case {
        const char* name;
        std::string codec;
    } cases[] = {{"mp3", "-c:a libmp3lame -b:a 192k"}, {"flac", "-c:a flac"}};

    std::printf("%-6s %10s %10s %8s\n", "format", "tulmo s", "ffmpeg s", "ratio");
    for (const auto& c : cases) {
        fs::path file = dir / (std::string("bench.") + c.name);
        if (!sh(fmt::format("ffmpeg -nostdin -y -v error {} {} '{}'", src, c.codec,
                            file.string()))) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", file.c_str());
            return 1;
        }
        std::size_t frames = 0;
        double ours = best_of_3([&] {
            auto a = tulmo::engine::decode_file_native(file);
            if (!a) std::fprintf(stderr, "%s\n", a.error().text().c_str());
            frames = a ? a->frames() : 0;
            return a.has_value();
        });
        double ref = best_of_3([&] {
            return sh(
                fmt::format("ffmpeg -nostdin -y -v error -threads 1 -i '{}' -f f32le /dev/null",
                            file.string()));
        });
        std::printf("%-6s %10.3f %10.3f %8.2f   (%zu frames; ratio = tulmo / ffmpeg)\n", c.name,
                    ours, ref, ours / ref, frames);
    }
    fs::remove_all(dir);
    return 0;
}
