#pragma once

// `MicShared`: the microphone state shared by the Controller, "tulmo-mic",
// "tulmo-speaker" and the voice changer, created once at start-up and held
// by shared reference.
//
// Its first part is the voice changer's: the voice-monitor ring (mono float
// samples at 48000 Hz, produced by the voice chain on the microphone route,
// consumed by the speaker), its switch and its gain, then the settings copy,
// the meter and the state byte (audio/mic_voice.h). The second part is the
// route's (audio/mic_route_state.h).

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "engine/ring.h"

#include "audio/mic_route_state.h"
#include "audio/mic_voice.h"

namespace tulmo::core {

// 0.5 s of mono samples at 48000 Hz: far more than the speaker's 90 ms
// backlog limit, so a speaker that stalls briefly never blocks the producer.
inline constexpr std::size_t kMonitorRingSamples = 24000;
inline constexpr float kMonitorGainDefault = 0.8f;

struct MicShared {
    // ---- voice changer part: the voice monitor ----
    // The ends of the voice-monitor ring, each taken once out of its slot
    // (the producer by the voice chain, the consumer by the speaker).
    std::mutex monitor_producer_lock;
    engine::RingProducer<float> monitor_producer;
    std::mutex monitor_consumer_lock;
    engine::RingConsumer<float> monitor_consumer;
    // Linear gain of the monitored voice; set from the voice settings.
    std::atomic<float> monitor_gain{kMonitorGainDefault};
    // The speaker mixes the monitor only while this is on (off at creation).
    std::atomic<bool> monitor_on{false};
    // ---- voice changer part: settings copy, meter, state ----
    VoiceFxShared voice;
    // ---- route part ----
    MicRouteFields route;
};

// A new record in its start-up state: the ring created with both ends in
// their slots, the monitor off at gain 0.8, the voice changer off with
// neutral settings at generation 0, and the route with no output format, no
// device, mic gain 0 ("unset"), state no_apo, block-voice and safe mode off.
std::shared_ptr<MicShared> mic_shared_new();

// The consumer end of the voice-monitor ring, taken out of its slot under its
// lock; a second call gets an empty end. Called once by the speaker thread.
engine::RingConsumer<float> take_monitor_buffer(MicShared& shared);

}  // namespace tulmo::core
