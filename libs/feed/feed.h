#pragma once

// The core's side of the feed section: opening or creating it, writing
// frames, and the header words the microphone route reads and sets.
//
// Threads: one thread (the microphone route, "tulmo-mic") owns a
// `FeedSection` and makes every call on it; the component in the other
// process shares the section only through the header's atomics. `write` and
// the other `FeedSink` operations allocate nothing and never block.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/error.h"
#include "feed/layout.h"
#include "platform/shm.h"

namespace tulmo::feed {

// Atomic access to one header word that the other process also touches.
template <class T>
std::atomic_ref<T> atomic_word(T& field) {
    static_assert(std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(field);
}

// The feed as the microphone route sees it.
class FeedSink {
  public:
    virtual ~FeedSink() = default;
    // (apo_rate, apo_channels) while the component has published a usable
    // format (rate above 0, 1 to 8 channels), else none.
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> apo_format() const = 0;
    // The component's processing-call count: it changes while it runs.
    virtual std::uint64_t apo_activity() const = 0;
    // Frames written and not yet consumed, 0 to 96000.
    virtual std::uint32_t buffered() const = 0;
    // Appends whole frames of `channels` interleaved samples; answers how
    // many fitted.
    virtual std::uint32_t write(std::span<const float> samples, std::uint32_t channels) = 0;
    virtual void set_replace(bool on) = 0;
    // Stored clamped to 1.0 .. 16.0.
    virtual void set_mic_gain(float gain) = 0;
    virtual std::uint32_t apo_status() const = 0;
    virtual void set_tap(bool on) = 0;
    virtual void set_modifier(bool on) = 0;
    // Tells the component the core still reads the tap.
    virtual void heartbeat() = 0;
    virtual std::uint32_t starvation_count() const = 0;
    // Clears every flag bit the core owns (replace, tap wanted, modifier):
    // the section outlives the process that set them.
    virtual void clear_core_flags() = 0;
};

class FeedSection final : public FeedSink {
  public:
    FeedSection(FeedSection&&) noexcept = default;
    FeedSection& operator=(FeedSection&&) noexcept = default;
    // Dropping it unmaps the view and closes the descriptor.
    ~FeedSection() override = default;

    MicFeedHeader* header() const { return m_header; }
    float* ring() const { return m_ring; }
    // True when this call created the section (rather than the component).
    bool created_by_core() const { return m_created_by_core; }

    std::optional<std::pair<std::uint32_t, std::uint32_t>> apo_format() const override;
    std::uint64_t apo_activity() const override;
    std::uint32_t buffered() const override;
    std::uint32_t write(std::span<const float> samples, std::uint32_t channels) override;
    void set_replace(bool on) override;
    void set_mic_gain(float gain) override;
    std::uint32_t apo_status() const override;
    void set_tap(bool on) override;
    void set_modifier(bool on) override;
    void heartbeat() override;
    std::uint32_t starvation_count() const override;
    void clear_core_flags() override;

  private:
    friend base::Result<FeedSection> feed_open_or_create();
    FeedSection(platform::SharedMemory memory, bool created_by_core);
    void set_flag(std::uint32_t bit, bool on);

    platform::SharedMemory m_memory;
    MicFeedHeader* m_header = nullptr;
    float* m_ring = nullptr;
    bool m_created_by_core = false;
};

// Opens the feed, or creates and initialises it (magic written last) when it
// does not exist yet. Either way the header must carry this layout's magic,
// version, capacity and slot count, and the object its exact size.
base::Result<FeedSection> feed_open_or_create();

// Appends as many whole frames of `channels` samples as fit without
// overwriting unconsumed frames, zero-filling slots past `channels` and
// dropping channels past 8; publishes the new write position (release) even
// when nothing fitted. Answers the frames written. `channels` 0 is a
// programming error and panics.
std::uint32_t feed_write(FeedSection& feed, std::span<const float> samples, std::uint32_t channels);

}  // namespace tulmo::feed
