#include "platform/boot_clock.h"

#include <gtest/gtest.h>

#include "platform/fd.h"

namespace tulmo::platform {
namespace {

TEST(BootClock, CountsAtLeastTheMonotonicTimeAndMovesForward) {
    // The boot clock only ever runs ahead of the monotonic one (by the time
    // spent suspended), and both start at boot.
    std::int64_t mono = monotonic_ms();
    std::int64_t boot = ms_since_boot();
    EXPECT_GT(boot, 0);
    EXPECT_GE(boot + 1, mono);
    std::int64_t later = ms_since_boot();
    EXPECT_GE(later, boot);
}

}  // namespace
}  // namespace tulmo::platform
