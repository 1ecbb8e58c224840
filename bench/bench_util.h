#pragma once

// Timing and fixture helpers the benchmarks share.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    double cpu = 0;  // user + system time of the child and what it waited for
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
    out.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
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
    best.ours.seconds = best.ref.seconds = best.ours.cpu = best.ref.cpu = 1e300;
    const auto run = [](const std::vector<std::string>& argv, ChildRun& into) {
        const ChildRun r = run_child(argv);
        into.ok = r.ok;
        into.seconds = std::min(into.seconds, r.seconds);
        into.cpu = std::min(into.cpu, r.cpu);
        into.peak_mb = r.peak_mb;
        return r.ok;
    };
    for (int i = 0; i < rounds; ++i)
        if (!run(ours, best.ours) || !run(ref, best.ref)) break;
    return best;
}

// Wall time and CPU time (user + system, every thread of this process and of
// the children it waited for) of one piece of work.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

inline double cpu_seconds(int who) {
    rusage use{};
    ::getrusage(who, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// `f` run once; its wall and CPU time, or nothing when it returned false.
// The CPU time counts this process's threads and the children that ended
// during the run (a shell command and what the shell ran), so work done in
// memory and work done by a program are counted alike.
template <class F>
std::optional<Timing> time_once(F&& f) {
    const double self0 = cpu_seconds(RUSAGE_SELF), kids0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t = Clock::now();
    if (!f()) return std::nullopt;
    Timing out;
    out.wall = seconds_since(t);
    out.cpu = cpu_seconds(RUSAGE_SELF) - self0 + cpu_seconds(RUSAGE_CHILDREN) - kids0;
    return out;
}

// Ours and the reference in turns (ours, reference, ours, ...) `rounds`
// times: the best wall and the best CPU time of each, so a busy spell of the
// machine falls on both sides alike; nothing when a run fails.
struct TimedPair {
    Timing ours;
    Timing ref;
};

template <class A, class B>
std::optional<TimedPair> best_in_turns(A&& ours, B&& ref, int rounds = 5) {
    TimedPair best{{1e300, 1e300}, {1e300, 1e300}};
    const auto keep = [](Timing& into, const Timing& t) {
        into.wall = std::min(into.wall, t.wall);
        into.cpu = std::min(into.cpu, t.cpu);
    };
    for (int i = 0; i < rounds; ++i) {
        const auto a = time_once(ours);
        if (!a) return std::nullopt;
        keep(best.ours, *a);
        const auto b = time_once(ref);
        if (!b) return std::nullopt;
        keep(best.ref, *b);
    }
    return best;
}

// Which time a row's goal is on: CPU time (the work done) unless the row
// says why wall time is what the user waits for.
enum class On { cpu, wall };

inline std::string timing_text(const Timing& t) {
    return fmt::format("{:.3f} cpu {:.3f} wall", t.cpu, t.wall);
}

inline std::string timing_text(const ChildRun& r) { return timing_text(Timing{r.seconds, r.cpu}); }

// A table row for scripts/bench: figure, ours, reference, ratio, goal, met.
inline void print_row(const std::string& figure, const std::string& ours, const std::string& ref,
                      double ratio, double goal) {
    std::printf("ROW\t%s\t%s\t%s\t%.2f\t<= %.3g\t%s\n", figure.c_str(), ours.c_str(), ref.c_str(),
                ratio, goal, ratio <= goal ? "yes" : "NO");
}

// A figure without a goal yet, shown in the table beside those with one.
constexpr double kNoGoal = -1;

// A timed row: both times of each side, the ratio and goal on `on`.
inline void print_row(const std::string& figure, const Timing& ours, const Timing& ref, double goal,
                      On on = On::cpu) {
    const double ratio = on == On::cpu ? ours.cpu / ref.cpu : ours.wall / ref.wall;
    const std::string fig = figure + (on == On::cpu ? " [cpu]" : " [wall]");
    if (goal == kNoGoal) {
        std::printf("ROW\t%s\t%s s\t%s s\t%.2f\t-\t-\n", fig.c_str(), timing_text(ours).c_str(),
                    timing_text(ref).c_str(), ratio);
        return;
    }
    print_row(fig, timing_text(ours) + " s", timing_text(ref) + " s", ratio, goal);
}

inline void print_row(const std::string& figure, const ChildRun& ours, const ChildRun& ref,
                      double goal, On on = On::cpu) {
    print_row(figure, Timing{ours.seconds, ours.cpu}, Timing{ref.seconds, ref.cpu}, goal, on);
}

// A benchmark that cannot run here: scripts/bench shows this reason alone.
inline int skipped(const std::string& why) {
    std::fflush(stdout);
    std::printf("SKIPPED: %s\n", why.c_str());
    std::fflush(stdout);
    return 77;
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
