/*
 * Reads CLOCK_BOOTTIME and folds its seconds and nanoseconds into whole milliseconds, cutting the
 * rest.
 */
#include "platform/boot_clock.h"

#include <ctime>

namespace tulmo::platform {

std::int64_t ms_since_boot() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace tulmo::platform
