#pragma once

// A test-side stand-in for the microphone component: it does the
// component's share of the feed and tap protocol so that the core's side can
// be tested end to end on real shared memory. Header-only, so the feed's and
// the core's tests share one implementation.
//
// What it does, per the layout's ownership rules:
// - attach: opens or creates the feed (the component never sets mic_gain),
//   publishes its rate, channel count and pid, sets the can-tap status bit,
//   skips stale frames (read_pos = write_pos); creates the tap section when
//   missing and claims it (owner by compare-and-exchange, then the rate), as
//   the component does when the audio engine locks it for processing;
// - process (one processing call): follows the heartbeat (tapping stops
//   after 30 calls that see the same value), writes the tap while bit 1 or
//   bit 2 asks for it, takes at most one call's frames from the feed (never
//   more than the newest 96000), and mixes them: modifier mode puts the feed
//   in place of the microphone (counting starvations), adding mode adds or,
//   with bit 0, replaces (counting underruns); every output sample clamped.
//   Then it publishes read_pos, apo_calls and frames_injected.
// - detach: releases the tap's owner word.
//
// It is test code, not a product feature.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "feed/feed.h"
#include "feed/layout.h"
#include "platform/audio/process_table.h"
#include "platform/shm.h"

namespace tulmo::feed::testing {

class StandInComponent {
  public:
    static base::Result<StandInComponent> attach(std::uint32_t rate, std::uint32_t channels,
                                                 std::uint32_t instance = 1) {
        StandInComponent c;
        c.m_rate = rate;
        c.m_channels = channels;
        c.m_owner =
            (std::uint64_t(std::uint32_t(platform::audio::current_process_id())) << 32) | instance;
        c.m_feed = TULMO_TRY(open_or_create(kFeedName, kFeedSectionBytes, [](void* base) {
            auto* h = static_cast<MicFeedHeader*>(base);
            atomic_word(h->capacity_frames).exchange(kFeedCapacityFrames);
            atomic_word(h->slot_channels).exchange(kFeedSlotChannels);
            atomic_word(h->version).exchange(kFeedVersion);
            atomic_word(h->feed_gain).exchange(1.0f);
            atomic_word(h->magic).exchange(kFeedMagic);
        }));
        c.m_tap = TULMO_TRY(open_or_create(kTapName, kTapSectionBytes, [](void* base) {
            auto* h = static_cast<MicTapHeader*>(base);
            atomic_word(h->capacity).exchange(kTapCapacity);
            atomic_word(h->version).exchange(kTapVersion);
            atomic_word(h->magic).exchange(kTapMagic);
        }));
        MicFeedHeader& f = c.feed();
        atomic_word(f.apo_rate).store(std::int32_t(rate));
        atomic_word(f.apo_channels).store(channels);
        atomic_word(f.apo_pid).store(std::uint32_t(platform::audio::current_process_id()));
        atomic_word(f.status).fetch_or(kStatusCanTap);
        atomic_word(f.attach_count).fetch_add(1);
        c.m_read_pos = atomic_word(f.write_pos).load(std::memory_order_acquire);
        atomic_word(f.read_pos).store(c.m_read_pos, std::memory_order_release);
        c.claim_tap();
        return c;
    }

    StandInComponent(StandInComponent&&) noexcept = default;
    StandInComponent& operator=(StandInComponent&&) noexcept = default;
    ~StandInComponent() { detach(); }

    MicFeedHeader& feed() const { return *static_cast<MicFeedHeader*>(m_feed.data()); }
    MicTapHeader& tap() const { return *static_cast<MicTapHeader*>(m_tap.data()); }

    // Another format, as after the audio engine restarts the stream.
    void set_format(std::uint32_t rate, std::uint32_t channels) {
        m_rate = rate;
        m_channels = channels;
        atomic_word(feed().apo_rate).store(std::int32_t(rate));
        atomic_word(feed().apo_channels).store(channels);
        if (m_claimed) atomic_word(tap().rate).store(rate);
    }
    // An older component that cannot tap clears the status bit.
    void set_can_tap(bool on) {
        if (on) {
            atomic_word(feed().status).fetch_or(kStatusCanTap);
        } else {
            atomic_word(feed().status).fetch_and(~kStatusCanTap);
        }
    }

    // One processing call: `mic` holds whole frames of the stream's
    // channels; `out` receives as many. Answers the frames taken from the
    // feed.
    std::uint32_t process(std::span<const float> mic, std::span<float> out) {
        MicFeedHeader& f = feed();
        const std::uint32_t ch = m_channels;
        const std::size_t frames = std::min(mic.size(), out.size()) / ch;

        const std::uint64_t hb = atomic_word(f.heartbeat).load(std::memory_order_acquire);
        if (m_seen_heartbeat && hb == m_last_heartbeat) {
            m_same_heartbeat = std::min<std::uint32_t>(m_same_heartbeat + 1, kHeartbeatStaleCalls);
        } else {
            m_same_heartbeat = 0;
            m_last_heartbeat = hb;
            m_seen_heartbeat = true;
        }
        const bool alive = m_same_heartbeat < kHeartbeatStaleCalls;
        const std::uint32_t flags = atomic_word(f.flags).load(std::memory_order_acquire);
        const bool modifier = alive && (flags & kFlagModifier) != 0;
        m_tapping = alive && (flags & (kFlagTapWanted | kFlagModifier)) != 0;
        if (m_tapping) write_tap(mic.first(frames * ch));

        const std::int64_t w = atomic_word(f.write_pos).load(std::memory_order_acquire);
        if (w - m_read_pos > std::int64_t(kFeedCapacityFrames))
            m_read_pos = w - kFeedCapacityFrames;
        const std::int64_t pending = std::max<std::int64_t>(0, w - m_read_pos);
        const std::size_t take = std::min<std::size_t>(std::size_t(pending), frames);
        const float feed_gain = atomic_word(f.feed_gain).load();
        const float mic_gain_word = atomic_word(f.mic_gain).load();
        const float mic_gain = mic_gain_word <= 1.0001f ? 1.0f : mic_gain_word;
        const bool replace = (flags & kFlagReplace) != 0;
        const float* ring = reinterpret_cast<const float*>(static_cast<const char*>(m_feed.data()) +
                                                           kFeedHeaderBytes);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* slot = nullptr;
            if (i < take) {
                const auto p = std::size_t((m_read_pos + std::int64_t(i)) % kFeedCapacityFrames);
                slot = ring + p * kFeedSlotChannels;
            }
            for (std::uint32_t c = 0; c < ch; ++c) {
                const float fed = slot && c < kFeedSlotChannels ? slot[c] : 0.0f;
                const float own = mic[i * ch + c];
                float v;
                if (modifier) {
                    v = fed;
                } else if (slot && replace) {
                    v = fed * feed_gain;
                } else {
                    v = own * mic_gain + fed * feed_gain;
                }
                out[i * ch + c] = std::clamp(v, -1.0f, 1.0f);
            }
        }
        if (take < frames) {
            if (modifier) {
                atomic_word(f.starvations).fetch_add(1);
            } else {
                atomic_word(f.underruns).fetch_add(1);
            }
        }
        m_read_pos += std::int64_t(take);
        atomic_word(f.read_pos).store(m_read_pos, std::memory_order_release);
        atomic_word(f.apo_calls).fetch_add(1, std::memory_order_acq_rel);
        atomic_word(f.frames_injected).fetch_add(take);
        return std::uint32_t(take);
    }

    bool tapping() const { return m_tapping; }
    std::uint32_t underruns() const { return atomic_word(feed().underruns).load(); }
    std::uint32_t starvations() const { return atomic_word(feed().starvations).load(); }
    std::uint32_t flags() const { return atomic_word(feed().flags).load(); }

    // Stops processing: frees the tap for another instance.
    void detach() {
        if (!m_tap.valid() || !m_claimed) return;
        std::uint64_t mine = m_owner;
        atomic_word(tap().owner).compare_exchange_strong(mine, 0);
        m_claimed = false;
    }

  private:
    StandInComponent() = default;

    template <class Init>
    static base::Result<platform::SharedMemory> open_or_create(std::string_view name,
                                                               std::size_t size, Init init) {
        auto made = platform::SharedMemory::create(name, size);
        if (made) {
            init(made->data());
            return std::move(*made);
        }
        if (made.error().err != EEXIST) return base::fail(made.error().error);
        auto opened = platform::SharedMemory::open(name, size);
        if (!opened) return base::fail(opened.error().error);
        return std::move(*opened);
    }

    // Takes the tap when it is free or names another process (another
    // instance of this process keeps it), then writes the rate.
    void claim_tap() {
        MicTapHeader& t = tap();
        std::uint64_t current = atomic_word(t.owner).load();
        if (current != m_owner) {
            const bool free = current == 0 || (current >> 32) != (m_owner >> 32);
            if (!free || !atomic_word(t.owner).compare_exchange_strong(current, m_owner)) return;
        }
        m_claimed = true;
        atomic_word(t.rate).store(m_rate);
    }

    // The mono mean of each frame, then the new write_pos.
    void write_tap(std::span<const float> mic) {
        MicTapHeader& t = tap();
        if (!m_claimed) claim_tap();
        if (!m_claimed) return;
        float* ring = reinterpret_cast<float*>(static_cast<char*>(m_tap.data()) + kTapHeaderBytes);
        const std::int64_t w = atomic_word(t.write_pos).load();
        const std::size_t frames = mic.size() / m_channels;
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (std::uint32_t c = 0; c < m_channels; ++c) sum += mic[i * m_channels + c];
            ring[std::uint64_t(w + std::int64_t(i)) & (kTapCapacity - 1)] = sum / float(m_channels);
        }
        atomic_word(t.write_pos).exchange(w + std::int64_t(frames));
    }

    platform::SharedMemory m_feed;
    platform::SharedMemory m_tap;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 1;
    std::uint64_t m_owner = 0;
    bool m_claimed = false;
    std::int64_t m_read_pos = 0;
    std::uint64_t m_last_heartbeat = 0;
    bool m_seen_heartbeat = false;
    std::uint32_t m_same_heartbeat = 0;
    bool m_tapping = false;
};

}  // namespace tulmo::feed::testing
