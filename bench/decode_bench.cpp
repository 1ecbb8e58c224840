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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Best of three, so one slow start does not decide the figure.
template <class F>
double best_of_3(F&& f) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        auto t = Clock::now();
        if (!f()) return -1;
        best = std::min(best, seconds_since(t));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    fs::path dir = fs::temp_directory_path() / ("tulmo-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string src = fmt::format(
        "-f lavfi -i 'anoisesrc=d={}:c=pink:a=0.2:r=44100' -f lavfi -i "
        "'sine=f=440:d={}:r=44100' -filter_complex '[0][1]amix,aformat=channel_layouts=stereo'",
        secs, secs);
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
