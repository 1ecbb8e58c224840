/*
 * Holds the process-wide watch for test builds; release and acquire let a reader see the fields
 * filled before installation.
 */
#include "base/rt_block.h"

#ifdef TULMO_TEST_HOOKS
#include <atomic>

namespace tulmo::base {
namespace {
std::atomic<const RealTimeWatch*> g_watch{nullptr};
}  // namespace

void set_real_time_watch(const RealTimeWatch* watch) {
    g_watch.store(watch, std::memory_order_release);
}
const RealTimeWatch* real_time_watch() { return g_watch.load(std::memory_order_acquire); }

}  // namespace tulmo::base
#endif
