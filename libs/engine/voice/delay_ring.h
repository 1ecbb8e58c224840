#pragma once

// The delay line and the one-pole smoothing every voice block is built from.
// A ring is sized once when its block is built; reading and writing run on the
// microphone thread and never allocate.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tulmo::engine {

// The smallest power of two not below n (1 for 0).
std::size_t next_power_of_two(std::size_t n);

// A power-of-two buffer of f32. `position` is the slot written last: a write
// first advances it, then stores; reading d back takes (position - d) & mask.
class DelayRing {
  public:
    DelayRing() = default;
    // Sized next_power_of_two(needed_plus_extra), silent.
    explicit DelayRing(std::size_t needed_plus_extra)
        : m_buf(next_power_of_two(needed_plus_extra), 0.0f), m_mask(m_buf.size() - 1) {}

    void write(float x) {
        m_position = (m_position + 1) & m_mask;
        m_buf[m_position] = x;
    }
    float read(std::uint64_t back) const { return m_buf[(m_position - back) & m_mask]; }
    // Linear interpolation d = floor(delay) and d + 1 back.
    float read_lerp(double delay) const {
        const double d = std::floor(delay);
        const auto di = static_cast<std::uint64_t>(d);
        const float a = read(di);
        return a + static_cast<float>(delay - d) * (read(di + 1) - a);
    }
    void clear();

    std::size_t size() const { return m_buf.size(); }
    std::uint64_t mask() const { return m_mask; }
    std::uint64_t position() const { return m_position; }

  private:
    std::vector<float> m_buf;
    std::uint64_t m_mask = 0;
    std::uint64_t m_position = 0;
};

// exp(-1 / (T·0.001·rate)) for a time constant of T ms, in f32.
inline float one_pole_coef(float ms, float rate) { return std::exp(-1.0f / (ms * 0.001f * rate)); }

// s moves toward t with coefficient c.
inline void smooth_toward(float& s, float t, float c) { s = t + (s - t) * c; }

// Seed of every noise generator of the voice blocks (the 32-bit golden ratio).
inline constexpr std::uint32_t kNoiseSeed = 2654435769u;

// One 32-bit xorshift step; the result is uniform in [-1, 1).
inline float next_noise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(double(state) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

}  // namespace tulmo::engine
