#pragma once

// The time since the machine booted: the stand-in for GetTickCount64, which
// counts the time the machine slept as well. CLOCK_BOOTTIME does; the
// monotonic clock stops during a suspend, so a boot time computed from it
// would move forward after every sleep.

#include <cstdint>

namespace tulmo::platform {

// Milliseconds since boot, suspended time included.
std::int64_t ms_since_boot();

}  // namespace tulmo::platform
