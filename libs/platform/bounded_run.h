#pragma once

// A captured run with bounds, for a child program the caller must never wait
// for without end: a time limit, a cap on the output read, and a stop flag
// checked while waiting. The child runs in a kill-on-close Job, in a process
// group of its own, so giving up kills it with everything it started that
// stayed in its group, and it dies with us when we end first.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/quit_flag.h"
#include "platform/process.h"

namespace tulmo::platform {

struct RunBounds {
    std::int64_t timeout_ms = 10'000;
    std::size_t max_output = 1 << 20;
    // Checked at least every kStopPollMs while the child runs; may be null.
    const base::QuitFlag* stop = nullptr;
};

inline constexpr int kStopPollMs = 200;

enum class RunEnd : std::uint8_t {
    Exited,         // the child ended; `status` and `output` hold what it gave
    TimedOut,       // the time limit passed first
    TooMuchOutput,  // it wrote more than the cap
    Stopped,        // the stop flag was set
};

struct BoundedRun {
    RunEnd end = RunEnd::Exited;
    int status = 0;      // exit status as `run_captured` gives it (Exited only)
    std::string output;  // at most the cap
};

// Runs the child with its standard output captured. Once the child itself
// has ended, what is already in the pipe is read and the run ends: a
// background process that kept the pipe open does not hold it up, and it is
// killed with the job. A child that cannot be started is an error.
base::Result<BoundedRun> run_captured_bounded(SpawnOptions options, const RunBounds& bounds);

}  // namespace tulmo::platform
