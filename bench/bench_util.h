#pragma once

// Timing and fixture helpers the benchmarks share.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A program run once, its output thrown away: whether it exited with 0, its
// wall time and its peak resident memory.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peak_mb = 0;
};

inline ChildRun run_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildRun out;
    auto t = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    if (::wait4(pid, &status, 0, &use) != pid) return out;
    out.seconds = seconds_since(t);
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
    return out;
}

// Our program and its reference, run in turns (ours, reference, ours, ...)
// `rounds` times each: the best time of each, and the peak memory of its
// last run; not ok when a run fails. Taking turns puts a spell of machine
// noise on both sides alike instead of on whichever ran during it.
struct ChildPair {
    ChildRun ours;
    ChildRun ref;
};

inline ChildPair best_children_in_turns(const std::vector<std::string>& ours,
                                        const std::vector<std::string>& ref, int rounds = 5) {
    ChildPair best;
    best.ours.seconds = best.ref.seconds = 1e300;
    const auto run = [](const std::vector<std::string>& argv, ChildRun& into) {
        const ChildRun r = run_child(argv);
        into.ok = r.ok;
        into.seconds = std::min(into.seconds, r.seconds);
        into.peak_mb = r.peak_mb;
        return r.ok;
    };
    for (int i = 0; i < rounds; ++i)
        if (!run(ours, best.ours) || !run(ref, best.ref)) break;
    return best;
}

// A table row for scripts/bench: figure, ours, reference, ratio, goal, met.
inline void print_row(const std::string& figure, const std::string& ours, const std::string& ref,
                      double ratio, double goal) {
    std::printf("ROW\t%s\t%s\t%s\t%.2f\t<= %.3g\t%s\n", figure.c_str(), ours.c_str(), ref.c_str(),
                ratio, goal, ratio <= goal ? "yes" : "NO");
}

// ffmpeg input options for `secs` seconds of pink noise mixed with a 440 Hz
// sine, stereo at `rate`: music-like material every codec has to work on.
inline std::string noise_and_tone_input(int secs, int rate = 44100) {
    return fmt::format(
        "-f lavfi -i 'anoisesrc=d={}:c=pink:a=0.2:r={}' -f lavfi -i "
        "'sine=f=440:d={}:r={}' -filter_complex '[0][1]amix,aformat=channel_layouts=stereo'",
        secs, rate, secs, rate);
}

}  // namespace tulmo::bench
