#pragma once

// Log lines from real-time audio threads. Such a thread cannot format text
// (it allocates) or write the log (it locks and calls write(2)), so it queues
// a fixed-size record: the function that will say it and the numbers it
// needs. An ordinary thread, "tulmo-rt-log", turns the queued records into
// lines. When the queue is full the record is counted and dropped; the audio
// thread never waits.
//
// Threads: `rt_log` from any thread, any number at once (lock-free, no heap,
// no system call); `rt_log_drain` from one ordinary thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tulmo::base {

struct RtLogRecord {
    // Formats the record and logs it; runs on the draining thread. Only
    // functions and static texts may be named here: the record outlives the
    // caller's frame.
    void (*say)(const RtLogRecord&) = nullptr;
    std::array<std::uint64_t, 6> n{};
    std::array<double, 3> x{};
    const char* text = nullptr;  // a static text, or none
};

// Room for this many records between two drains (a drain every 100 ms).
inline constexpr std::size_t kRtLogRecords = 256;

// Queues the record; false (and counted) when the queue is full.
bool rt_log(const RtLogRecord& record) noexcept;
// Records dropped on a full queue since the process started.
std::uint64_t rt_log_dropped() noexcept;
// Says every queued record, oldest first; answers how many.
std::size_t rt_log_drain();
// Starts "tulmo-rt-log" once per process, draining every 100 ms.
bool start_rt_log_thread();

}  // namespace tulmo::base
