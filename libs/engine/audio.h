#pragma once

// The two audio forms every engine module speaks.
//
// DecodedAudio: a whole signal in memory, owned by whoever holds it.
// Clip: the only form the mixers play — interleaved stereo 32-bit floats at
// 48000 Hz in one shared, immutable, reference-counted block. A clip is
// shared between threads without locks: its samples never change after it is
// made, and its reference count changes atomically. The count is intrusive so
// that a clip can cross a lock-free ring as one raw pointer (`into_raw` /
// `from_raw`), keeping ring records trivially copyable. A WeakClip names a
// block without keeping its samples: the clip cache finds a clip that is
// still playing through it after forgetting it, so that a new play shares
// those samples instead of decoding the file again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tulmo::engine {

inline constexpr std::uint32_t kMixRate = 48000;

struct DecodedAudio {
    std::vector<float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The shared block behind a Clip. The samples go with the last Clip; the
// block itself with the last Clip or WeakClip (all Clips together count as
// one weak holder).
struct ClipBlock {
    std::atomic<std::uint32_t> refs{1};
    std::atomic<std::uint32_t> weak_refs{1};
    std::vector<float> samples;
};

class WeakClip;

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
    friend class WeakClip;
    void retain() noexcept {
        if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    ClipBlock* m_block = nullptr;
};

// A reference to a clip's block that does not keep its samples alive. Used
// under the clip cache's owner's lock; the counts it touches are atomic, so
// the mixers may drop their Clips meanwhile.
class WeakClip {
  public:
    WeakClip() = default;
    explicit WeakClip(const Clip& clip) noexcept;
    WeakClip(const WeakClip& o) noexcept;
    WeakClip(WeakClip&& o) noexcept : m_block(o.m_block), m_len(o.m_len) { o.m_block = nullptr; }
    WeakClip& operator=(const WeakClip& o) noexcept;
    WeakClip& operator=(WeakClip&& o) noexcept;
    ~WeakClip() { release(); }

    // A new Clip of the block while any Clip of it lives; nothing after.
    std::optional<Clip> lock() const noexcept;
    bool expired() const noexcept;
    // The clip's length in samples, as it was when this was made.
    std::size_t len() const { return m_len; }

  private:
    void release() noexcept;

    ClipBlock* m_block = nullptr;
    std::size_t m_len = 0;
};

}  // namespace tulmo::engine
