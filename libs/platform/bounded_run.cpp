#include "platform/bounded_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include <poll.h>
#include <unistd.h>

#include "base/clock.h"
#include "platform/fd.h"
#include "platform/job.h"

namespace tulmo::platform {

base::Result<BoundedRun> run_captured_bounded(SpawnOptions options, const RunBounds& bounds) {
    options.stdout_mode = StdioMode::capture;
    Job job;
    Process child = TULMO_TRY(job.spawn(options));
    UniqueFd out = child.take_stdout();
    const std::int64_t deadline =
        base::monotonic_ms() + std::max<std::int64_t>(0, bounds.timeout_ms);
    BoundedRun run;
    std::array<char, 8192> buf{};
    // The job's close kills the child's group and reaps it on every path.
    auto give_up = [&](RunEnd end) {
        job.close();
        run.end = end;
        run.output.clear();
        return run;
    };
    bool open = out.valid();
    std::optional<int> status;
    for (;;) {
        if (bounds.stop && bounds.stop->is_set()) return give_up(RunEnd::Stopped);
        const std::int64_t left = deadline - base::monotonic_ms();
        if (left <= 0) return give_up(RunEnd::TimedOut);
        if (!status) {
            auto ended = child.try_wait();
            if (ended && *ended) status = **ended;
        }
        const int slice = static_cast<int>(std::min<std::int64_t>(left, kStopPollMs));
        if (!open) {
            if (status) break;
            auto ended = child.wait_for(slice);
            if (ended && *ended) status = **ended;
            continue;
        }
        auto ready = poll_one(out.get(), POLLIN, status ? 0 : slice);
        if (!ready) {
            open = false;
            continue;
        }
        if (*ready == 0) {
            // Nothing more waiting: with the child gone, whatever still holds
            // the pipe is a leftover of it.
            if (status) break;
            continue;
        }
        const ssize_t n = ::read(out.get(), buf.data(), buf.size());
        if (n > 0) {
            run.output.append(buf.data(), static_cast<std::size_t>(n));
            if (run.output.size() > bounds.max_output) return give_up(RunEnd::TooMuchOutput);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        open = false;  // end of output (or a read error: the status tells the rest)
    }
    job.close();
    run.end = RunEnd::Exited;
    run.status = *status;
    return run;
}

}  // namespace tulmo::platform
