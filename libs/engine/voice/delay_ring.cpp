/*
 * Rounds ring sizes up to a power of two (481 gives 512) and silences a ring without moving its
 * position.
 */
#include "engine/voice/delay_ring.h"

#include <algorithm>

namespace tulmo::engine {

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

void DelayRing::clear() { std::fill(m_buf.begin(), m_buf.end(), 0.0f); }

}  // namespace tulmo::engine
