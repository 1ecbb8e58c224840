#include "base/rt_log.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/thread.h"

namespace tulmo::base {
namespace {

// A bounded multi-producer queue: each cell's sequence number says whether it
// is free for the producer at that position or filled for the consumer, so a
// producer claims a position with one compare-and-swap and never waits for
// another producer to finish.
struct Cell {
    std::atomic<std::size_t> sequence{0};
    RtLogRecord record;
};

struct Queue {
    std::array<Cell, kRtLogRecords> cells;
    alignas(64) std::atomic<std::size_t> head{0};  // next position to fill
    alignas(64) std::size_t tail = 0;              // next position to say
    std::atomic<std::uint64_t> dropped{0};
    std::mutex drain_lock;  // one drainer at a time

    Queue() {
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }
};

static_assert((kRtLogRecords & (kRtLogRecords - 1)) == 0, "a power of two");

Queue& queue() {
    static Queue* q = new Queue();  // never destroyed: audio threads may log at exit
    return *q;
}

}  // namespace

bool rt_log(const RtLogRecord& record) noexcept {
    Queue& q = queue();
    std::size_t pos = q.head.load(std::memory_order_relaxed);
    for (;;) {
        Cell& c = q.cells[pos & (kRtLogRecords - 1)];
        const std::size_t seq = c.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (q.head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                c.record = record;
                c.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            q.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = q.head.load(std::memory_order_relaxed);
        }
    }
}

std::uint64_t rt_log_dropped() noexcept { return queue().dropped.load(std::memory_order_relaxed); }

std::size_t rt_log_drain() {
    Queue& q = queue();
    std::lock_guard lock(q.drain_lock);
    std::size_t said = 0;
    for (;;) {
        Cell& c = q.cells[q.tail & (kRtLogRecords - 1)];
        if (c.sequence.load(std::memory_order_acquire) != q.tail + 1) return said;
        const RtLogRecord r = c.record;
        c.sequence.store(q.tail + kRtLogRecords, std::memory_order_release);
        ++q.tail;
        if (r.say) r.say(r);
        ++said;
    }
}

bool start_rt_log_thread() {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return false;
    return Thread::spawn_detached(
               "tulmo-rt-log",
               [] {
                   for (;;) {
                       rt_log_drain();
                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                   }
               })
        .has_value();
}

}  // namespace tulmo::base
