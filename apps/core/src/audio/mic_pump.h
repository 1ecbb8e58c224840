#pragma once

// The microphone pump: one tick of the route in mode "apo" over the
// shared-memory feed and tap. Each tick decides the route and voice states
// from what the component publishes, and then either
// - adding mode: tops the feed up to 30 ms with the microphone mixer's
//   sounds, converted to the component's format (the component adds them to,
//   or with block-voice puts them in place of, the microphone), or
// - modifier mode (the voice changer changes the voice): reads the tap, runs
//   the voice step on it, mixes the sounds in and writes the result, which
//   the component puts in place of the microphone; a cushion of silence
//   grows whenever the component starves, up to 30 ms.
// While nobody processes the feed, the mixer is still rendered in real time
// (the drain clock), so that sounds end on time.
//
// Threads: the microphone route thread ("tulmo-mic") owns the pump. The
// buffers are sized at creation; a tick allocates only when a buffer has to
// grow past that, or to log.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/mixer.h"
#include "feed/feed.h"
#include "feed/tap.h"

#include "audio/mic_pump_rules.h"
#include "audio/mic_resampler.h"
#include "audio/mic_sample_fifo.h"
#include "audio/mic_voice.h"
#include "audio/voice_work.h"

namespace tulmo::core {

struct MicShared;

// The three working buffers hold 8192 samples from the start: 40 ms of tap
// at 192 kHz, or a 10 ms block at 96 kHz in 8 channels.
inline constexpr std::size_t kPumpBufferSamples = 8192;
// One mixer block: 480 stereo frames.
inline constexpr std::size_t kMixerBlockSamples = 960;

struct MicPump {
    MicPump(engine::Mixer mixer, std::shared_ptr<MicShared> shared);

    VoiceRunner voice;
    engine::Mixer mixer;
    std::vector<float> bus_a;
    std::vector<float> bus_b;
    std::shared_ptr<MicShared> shared;
    std::optional<MicResampler> resampler;
    SampleFifo mixer_ring{kPumpBufferSamples};  // mixer output in the component's format
    std::vector<float> tap_buffer;
    std::vector<float> out_buffer;

    // Drain clock: real-time rendering while nobody receives the feed.
    bool drain_started = false;
    std::int64_t drain_start_ms = 0;
    std::uint64_t drain_frames = 0;

    // Activity of the component: its call count and when it last changed.
    std::optional<std::uint64_t> last_apo_calls;
    std::int64_t apo_changed_ms = 0;

    std::optional<std::int64_t> wanted_since;
    std::optional<std::int64_t> last_tap_ms;

    MicHealth health;

    // Modifier mode.
    bool modifier_active = false;
    std::uint32_t cushion = 0;
    std::uint32_t last_starvations = 0;
    bool last_fed_mic = false;

    // Flags as last written into the feed.
    bool replace_set = false;
    bool tap_set = false;
    bool modifier_set = false;
    // The last top-up block fed the microphone bus.
    bool sound_flowing = false;

    float last_gain_sent = 1.0f;

    // The voice step's worker, for the routes that render into an endpoint
    // (none: they run the voice step on this thread). Last, so that it stops
    // before the voice runner it uses goes.
    std::unique_ptr<VoiceWork> work;
};

// Whether the route needs the raw microphone: the voice is active, or
// monitor-own-voice is on, or the meter is wanted, or an analysis runs.
bool mic_signal_wanted(MicPump& pump);
// The same from the newest settings, without their mutex (the route thread,
// which leaves the voice runner to the voice worker).
bool route_signal_wanted(MicShared& shared);

// One tick of mode "apo". `feed` and `tap` may be null (not open); `now_ms`
// is the thread's elapsed time.
void mic_pump_tick(MicPump& pump, feed::FeedSink* feed, feed::TapSource* tap, std::int64_t now_ms);

// Clears every flag the pump has set in the feed and forgets them (safe
// mode, the thread's end).
void mic_pump_release_flags(MicPump& pump, feed::FeedSink& feed);

}  // namespace tulmo::core
