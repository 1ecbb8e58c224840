#pragma once

// Marks the per-block work of a real-time audio thread: what runs between
// the stream's wake-up and the hand-back of the block, which may not touch
// the heap, wait for a lock or make a call that can wait. In a build with
// the test hooks a test can install a watch that sees what the marked work
// calls; otherwise the marks are nothing.

namespace tulmo::base {

#ifdef TULMO_TEST_HOOKS
// What a test watches with: `enter` and `leave` around each block, `pause`
// and `resume` around a hand-off inside a block.
struct RealTimeWatch {
    void (*enter)();
    void (*leave)();
    void (*pause)();
    void (*resume)();
};
// Installs `watch` (null: none) for threads and blocks started from now on.
void set_real_time_watch(const RealTimeWatch* watch);
const RealTimeWatch* real_time_watch();

class RealTimeBlock {
  public:
    RealTimeBlock() : m_watch(real_time_watch()) {
        if (m_watch) m_watch->enter();
    }
    ~RealTimeBlock() {
        if (m_watch) m_watch->leave();
    }
    RealTimeBlock(const RealTimeBlock&) = delete;
    RealTimeBlock& operator=(const RealTimeBlock&) = delete;

  private:
    const RealTimeWatch* m_watch;
};

// The one call a block makes by design to hand its data on: the wake-up of
// the stream loop (a write that cannot wait). Outside the watch's count.
class RealTimeHandOff {
  public:
    RealTimeHandOff() : m_watch(real_time_watch()) {
        if (m_watch) m_watch->pause();
    }
    ~RealTimeHandOff() {
        if (m_watch) m_watch->resume();
    }
    RealTimeHandOff(const RealTimeHandOff&) = delete;
    RealTimeHandOff& operator=(const RealTimeHandOff&) = delete;

  private:
    const RealTimeWatch* m_watch;
};
#else
class RealTimeBlock {
  public:
    RealTimeBlock() {}
    RealTimeBlock(const RealTimeBlock&) = delete;
    RealTimeBlock& operator=(const RealTimeBlock&) = delete;
};

class RealTimeHandOff {
  public:
    RealTimeHandOff() {}
    RealTimeHandOff(const RealTimeHandOff&) = delete;
    RealTimeHandOff& operator=(const RealTimeHandOff&) = delete;
};
#endif

}  // namespace tulmo::base
