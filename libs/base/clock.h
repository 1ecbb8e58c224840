#pragma once

#include <cstdint>

namespace tulmo::base {

// Unix time in milliseconds: the unit of every stored time stamp.
std::int64_t now_ms();

// Milliseconds of a monotonic clock (for intervals, never stored).
std::int64_t monotonic_ms();

}  // namespace tulmo::base
