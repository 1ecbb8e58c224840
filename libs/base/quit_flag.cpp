#include "base/quit_flag.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tulmo::base {

bool QuitFlag::sleep_unless_set(std::int64_t ms) const {
    // 25 ms steps: shutdown joins every worker, so each must notice quickly.
    constexpr std::int64_t kStep = 25;
    while (ms > 0) {
        if (is_set()) return false;
        std::int64_t step = std::min(ms, kStep);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        ms -= step;
    }
    return !is_set();
}

}  // namespace tulmo::base
