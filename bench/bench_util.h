#pragma once

// Timing and fixture helpers the benchmarks share.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tulmo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Best of three, so one slow start does not decide the figure; -1 when a run
// fails.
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

// A shell command, its output thrown away; whether it succeeded.
inline bool sh(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// ffmpeg input options for `secs` seconds of pink noise mixed with a 440 Hz
// sine, 44.1 kHz stereo: music-like material every codec has to work on.
inline std::string noise_and_tone_input(int secs) {
    return fmt::format(
        "-f lavfi -i 'anoisesrc=d={}:c=pink:a=0.2:r=44100' -f lavfi -i "
        "'sine=f=440:d={}:r=44100' -filter_complex '[0][1]amix,aformat=channel_layouts=stereo'",
        secs, secs);
}

}  // namespace tulmo::bench
