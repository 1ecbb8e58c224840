#pragma once

// The two audio forms every engine module speaks.
//
// DecodedAudio: a whole signal in memory, owned by whoever holds it.
// Clip: the only form the mixers play — interleaved stereo 32-bit floats at
// 48000 Hz in one shared, immutable, reference-counted block. A clip is
// shared between threads without locks: its samples never change after it is
// made, and its reference count changes atomically. The count is intrusive so
// that a clip can cross a lock-free ring as one raw pointer (`into_raw` /
// `from_raw`), keeping ring records trivially copyable.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tulmo::engine {

inline constexpr std::uint32_t kMixRate = 48000;

struct DecodedAudio {
    std::vector<float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The shared block behind a Clip.
struct ClipBlock {
    std::atomic<std::uint32_t> refs{1};
    std::vector<float> samples;
};

class Clip {
public:
    Clip() = default;  // the empty clip (no block, length 0)
    // Takes ownership of interleaved stereo samples at 48000 Hz.
    explicit Clip(std::vector<float> samples);

    Clip(const Clip& o) noexcept : m_block(o.m_block) { retain(); }
    Clip(Clip&& o) noexcept : m_block(o.m_block) { o.m_block = nullptr; }
    Clip& operator=(const Clip& o) noexcept;
    Clip& operator=(Clip&& o) noexcept;
    ~Clip() { release(); }

    const float* data() const { return m_block ? m_block->samples.data() : nullptr; }
    // Length in samples (always even: two per frame).
    std::size_t len() const { return m_block ? m_block->samples.size() : 0; }
    std::size_t frames() const { return len() / 2; }
    bool empty() const { return len() == 0; }
    const std::vector<float>& samples() const;

    // Whether two handles share one block.
    bool same_block(const Clip& o) const { return m_block == o.m_block; }
    // Holders of the block (for tests and the cache's accounting).
    std::uint32_t use_count() const;

    // Gives up this handle's reference as a raw pointer (null for the empty
    // clip); `from_raw` takes it back. Lets a reference cross a ring.
    ClipBlock* into_raw() && noexcept {
        ClipBlock* b = m_block;
        m_block = nullptr;
        return b;
    }
    static Clip from_raw(ClipBlock* block) noexcept {
        Clip c;
        c.m_block = block;
        return c;
    }

private:
    void retain() noexcept {
        if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    ClipBlock* m_block = nullptr;
};

}  // namespace tulmo::engine
