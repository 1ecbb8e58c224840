// Decoding as a program: `tulmo-devtool decode` (the core's own decoding,
// built-in stage first) against the ffmpeg program doing the same work
// (decode to 32-bit floats on one thread, thrown away and, for the goal,
// kept in a file in memory as ours keeps them), each as a
// process in the same run, on ten minutes of 48 kHz stereo MP3 and FLAC.
// Also the devtool's peak memory against the decoded samples it has to hold
// (4 bytes each), and the built-in stage timed in this process.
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
using tulmo::bench::best_children_in_turns;
using tulmo::bench::best_of_3;
using tulmo::bench::print_row;
using tulmo::bench::sh;

int main(int argc, char** argv) {
    int secs = argc > 1 ? std::atoi(argv[1]) : 600;
    fs::path dir = fs::temp_directory_path() / ("tulmo-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string src = tulmo::bench::noise_and_tone_input(secs, 48000);
    struct Case {
        const char* name;
        std::string codec;
        double goal;
    } cases[] = {{"mp3", "-c:a libmp3lame -b:a 192k", 1.1}, {"flac", "-c:a flac", 1.0}};

    int failed = 0;
    std::printf("%-6s %11s %10s %9s %10s %10s %10s %10s\n", "format", "devtool cpu", "ffmpeg cpu",
                "cpu ratio", "devtool MB", "ffmpeg MB", "decoded MB", "in-proc s");
    for (const auto& c : cases) {
        fs::path file = dir / (std::string("bench.") + c.name);
        if (!sh(fmt::format("ffmpeg -nostdin -y -v error {} {} '{}'", src, c.codec,
                            file.string()))) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", file.c_str());
            return 1;
        }
        std::size_t samples = 0;
        double in_process = best_of_3([&] {
            auto a = tulmo::engine::decode_file_native(file);
            if (!a) std::fprintf(stderr, "%s\n", a.error().text().c_str());
            samples = a ? a->samples.size() : 0;
            return a.has_value();
        });
        const auto [ours, ref] =
            best_children_in_turns({TULMO_DEVTOOL_BIN, "decode", file.string()},
                                   {"ffmpeg", "-nostdin", "-y", "-v", "error", "-threads", "1",
                                    "-i", file.string(), "-f", "f32le", "/dev/null"});
        if (!ours.ok || !ref.ok || samples == 0) {
            std::fprintf(stderr, "%s: a decode failed\n", c.name);
            ++failed;
            continue;
        }
        const double decoded_mb = static_cast<double>(samples) * 4.0 / (1024.0 * 1024.0);
        std::printf(
            "%-6s %11.3f %10.3f %9.2f %10.1f %10.1f %10.1f %10.3f   (seconds; ratio = "
            "devtool / ffmpeg)\n",
            c.name, ours.cpu, ref.cpu, ours.cpu / ref.cpu, ours.peak_mb, ref.peak_mb, decoded_mb,
            in_process);
        // On CPU time, the work done: both decode on one thread.
        // Ours keeps every decoded sample in memory, which ffmpeg writing to
        // /dev/null never does: the goal's reference writes them to a file
        // in memory (tmpfs), whose pages the kernel takes as it does ours.
        print_row(
            fmt::format("decode {} {} s 48 kHz vs ffmpeg -threads 1 to /dev/null", c.name, secs),
            ours, ref, tulmo::bench::kNoGoal);
        const fs::path held =
            fs::path("/dev/shm") / ("tulmo-decode-bench-" + std::to_string(::getpid()) + ".f32");
        if (fs::is_directory("/dev/shm")) {
            const auto [ours2, kept] =
                best_children_in_turns({TULMO_DEVTOOL_BIN, "decode", file.string()},
                                       {"ffmpeg", "-nostdin", "-y", "-v", "error", "-threads", "1",
                                        "-i", file.string(), "-f", "f32le", held.string()});
            std::error_code ec;
            fs::remove(held, ec);
            if (ours2.ok && kept.ok)
                print_row(fmt::format("decode {} {} s 48 kHz vs ffmpeg -threads 1 to tmpfs", c.name,
                                      secs),
                          ours2, kept, c.goal);
        }
        print_row(fmt::format("decode {} peak memory vs decoded samples", c.name),
                  fmt::format("{:.0f} MB", ours.peak_mb), fmt::format("{:.0f} MB", decoded_mb),
                  ours.peak_mb / decoded_mb, 2.0);
    }
    fs::remove_all(dir);
    return failed ? 1 : 0;
}
