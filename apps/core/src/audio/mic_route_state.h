#pragma once

// The microphone route's part of `MicShared`: what the Controller's settings
// apply hands the route thread (device, boost, block-voice, safe mode) and
// what the thread publishes (its state and output format).
//
// Threads: `set_mic_route` and the setters run on the Controller's thread,
// the status and diagnosis read from theirs; the route thread reads the
// flags without a lock (one writer each) and takes the two short locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/clock.h"

#include "protocol/audio_records.h"

namespace tulmo::core {

struct MicShared;

// "no_apo", "idle", "live", "no_cable"; a byte outside 0..3 reads "no_apo".
std::string_view mic_route_state_text(std::uint8_t state);

struct MicFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    bool operator==(const MicFormat&) const = default;
};

struct MicRouteFields {
    std::mutex output_format_lock;
    std::optional<MicFormat> output_format;
    std::mutex device_id_lock;
    std::optional<std::string> device_id;      // the chosen capture endpoint
    std::atomic<float> mic_gain{0.0f};         // linear; 0 means 1.0
    std::atomic<std::uint8_t> route_state{0};  // MicRouteState
    std::atomic<bool> block_voice{false};
    std::atomic<bool> use_cable{false};
    // Blocks of silence the route inserted because its output ran dry or
    // fell behind, over the life of the process; read into the voice meter.
    std::atomic<std::uint64_t> route_gaps{0};
    // Blocks whose voice the voice worker had not finished when the route
    // came for it (the voice then goes out later), over the life of the
    // process; added to the voice meter's ai_misses.
    std::atomic<std::uint64_t> voice_late{0};
    // Test hook: in mode "apo", run the shared-memory feed and tap (for a
    // component that reads them) instead of rendering into the virtual
    // microphone.
    std::atomic<bool> feed_path{false};
    // The running route's event (none between runs): a sound queued for the
    // microphone sets it, so the route renders the sound at once rather than
    // at its next period.
    std::mutex wake_lock;
    std::shared_ptr<platform::audio::StreamEvent> wake;
};

// Stores the chosen capture endpoint, then safe mode on or off. The route
// thread notices on its next loop or tick.
void set_mic_route(MicShared& shared, bool use_cable, std::optional<std::string> device_id);
std::optional<MicFormat> mic_output_format(MicShared& shared);
void set_mic_output_format(MicShared& shared, std::optional<MicFormat> format);
std::optional<std::string> mic_device_id(MicShared& shared);
// The route thread publishes its run's event (null at the run's end); the
// Controller wakes it after queuing a microphone sound.
void set_mic_route_wake(MicShared& shared, std::shared_ptr<platform::audio::StreamEvent> event);
void wake_mic_route(MicShared& shared);

// The Controller's settings apply: block-voice and the microphone boost
// (stored as 10^(b / 20), b clamped to 0..30 dB, then clamped to 1..16).
void set_block_voice(MicShared& shared, bool on);
void set_voice_boost_db(MicShared& shared, float boost_db);

}  // namespace tulmo::core
