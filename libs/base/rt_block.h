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
// Installs `watch` (null: none) for blocks started from now on.
void set_real_time_watch(const RealTimeWatch* watch);
const RealTimeWatch* real_time_watch();

namespace detail {
// Calls the watch's `Open` for its lifetime's start and `Close` at its end.
template <void (*RealTimeWatch::*Open)(), void (*RealTimeWatch::*Close)()>
class WatchedScope {
  public:
    WatchedScope() : m_watch(real_time_watch()) {
        if (m_watch) (m_watch->*Open)();
    }
    ~WatchedScope() {
        if (m_watch) (m_watch->*Close)();
    }
    WatchedScope(const WatchedScope&) = delete;
    WatchedScope& operator=(const WatchedScope&) = delete;

  private:
    const RealTimeWatch* m_watch;
};
}  // namespace detail

// A block of a real-time loop.
using RealTimeBlock = detail::WatchedScope<&RealTimeWatch::enter, &RealTimeWatch::leave>;
// The one call a block makes by design to hand its data on: the wake-up of
// the stream loop (a write that cannot wait). Outside the watch's count.
using RealTimeHandOff = detail::WatchedScope<&RealTimeWatch::pause, &RealTimeWatch::resume>;
#else
namespace detail {
template <int>
class WatchedScope {
  public:
    WatchedScope() {}
    WatchedScope(const WatchedScope&) = delete;
    WatchedScope& operator=(const WatchedScope&) = delete;
};
}  // namespace detail

using RealTimeBlock = detail::WatchedScope<0>;
using RealTimeHandOff = detail::WatchedScope<1>;
#endif

}  // namespace tulmo::base
