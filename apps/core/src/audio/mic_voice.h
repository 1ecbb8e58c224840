#pragma once

// The least of the voice changer that the microphone route runs: the voice
// settings copy with its generation, the meter and its request, the
// analysis-running flag, the voice-changer state byte, and the route's voice
// runtime. This build has no voice chain: `process_voice_block` leaves the
// voice unchanged and updates nothing but the voice monitor, and the
// keep-alive has nothing to keep open.
//
// Threads: `store_voice_settings`, `request_voice_meter` and the flags are
// set on the Controller's thread; the runtime belongs to the microphone route
// thread, which reaches the shared record with try-locks only.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/ring.h"

#include "audio/mic_voice_types.h"

namespace tulmo::core {

struct MicShared;

// A meter request lasts this long.
inline constexpr std::int64_t kVoiceMeterRequestMs = 5000;

// The voice-changer part of `MicShared` besides the voice monitor.
struct VoiceFxFields {
    std::mutex settings_lock;
    VoiceChainSettings settings;
    std::atomic<std::uint64_t> settings_generation{0};
    std::mutex meter_lock;
    VoiceMeter meter;
    std::mutex meter_request_lock;
    std::optional<std::int64_t> meter_deadline_ms;  // monotonic
    std::atomic<std::uint8_t> voice_state{0};       // VoiceChangerState
    std::atomic<bool> meter_wanted{false};
    std::atomic<bool> analysis_running{false};
};

// The route thread's voice runtime.
struct VoiceRuntime {
    VoiceChainSettings settings;
    // No generation has this value, so the first sync copies the settings.
    std::uint64_t generation = ~std::uint64_t(0);
    engine::RingProducer<float> monitor;
    // 8192 samples: 40 ms of tap at up to 192 kHz, kept from the start.
    std::vector<float> work = std::vector<float>(8192);
    // The monitor runs at 48000 Hz: other tap rates are interpolated.
    double monitor_phase = 0.0;
    float monitor_last = 0.0f;
    std::uint32_t monitor_rate = 0;
};

VoiceRuntime voice_runtime_new();

// Stores new voice settings for the route and bumps the generation.
void store_voice_settings(MicShared& shared, const VoiceChainSettings& settings);

// Never blocks: takes the monitor ring's producer when the runtime has none
// and one is waiting, and takes the settings (by swap, allocation-free) when
// their generation moved. A busy lock means: try again with the next block.
void sync_voice_chain(VoiceRuntime& runtime, MicShared& shared);

// Processes `samples` (mono, at `rate`) in place; with monitor-own-voice on,
// pushes them into the voice monitor at 48000 Hz. Never allocates or blocks.
void process_voice_block(VoiceRuntime& runtime, MicShared& shared, std::uint32_t rate,
                         std::span<float> samples);

// Starts (or renews) a meter request lasting kVoiceMeterRequestMs.
void request_voice_meter(MicShared& shared, std::int64_t now_ms);
// True while a meter request has not expired; clears an expired one.
bool voice_meter_wanted(MicShared& shared, std::int64_t now_ms);
VoiceMeter voice_meter_snapshot(MicShared& shared);

// Keeps the physical microphone open while the component must keep
// running. Nothing needs keeping open on this platform yet: the route
// captures the microphone itself. Never blocks.
void ensure_voice_keepalive(VoiceRuntime& runtime, bool wanted);

// The voice state byte.
void set_voice_state(MicShared& shared, VoiceChangerState state);
VoiceChangerState voice_state(MicShared& shared);

}  // namespace tulmo::core
