/*
 * Reads the two standard clocks and cuts each to whole milliseconds.
 */
#include "base/clock.h"

#include <chrono>

namespace tulmo::base {

std::int64_t now_ms() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives 0, not a negative stamp.
    return ms < 0 ? 0 : ms;
}

std::int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tulmo::base
