#pragma once

// The arithmetic and decisions of the microphone pump, apart from the
// objects it drives: the route and voice states, when the tap counts as
// silent, the modifier path's sizes (its first silence, the cushion and the
// latency bound), mixing the processed voice with the sounds, the replace
// flag, the microphone gain and the once-a-minute health line.
//
// Threads: the microphone route thread. Nothing here allocates except
// `health_check` when it has a line to log and `mix_voice_with_sounds` when
// its output must grow past its capacity.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mic_route_state.h"
#include "audio/mic_sample_fifo.h"
#include "audio/mic_voice_types.h"

namespace tulmo::core {

// More than 1.5 s without a tap sample.
inline constexpr std::int64_t kTapSilentMs = 1501;
// The component counts as processing while its call count changed less than
// this long ago.
inline constexpr std::int64_t kApoAliveMs = 250;
// The health line's period.
inline constexpr std::int64_t kHealthPeriodMs = 60'000;

// Wanted and no tap sample for kTapSilentMs, counted from the later of the
// moment the signal became wanted and the last tap sample.
bool tap_silent(bool wanted, std::optional<std::int64_t> wanted_since,
                std::optional<std::int64_t> last_tap, std::int64_t now);

// What a live tick does about the tap: tap it, or leave modifier mode and
// tapping and publish `state`.
struct LiveChoice {
    bool tap = false;
    VoiceChangerState state = VoiceChangerState::Off;
};
LiveChoice choose_live(bool tap_open, bool wanted, bool can_tap, bool rates_match, bool tap_silent);

// The modifier path's frame counts at rate r (integer arithmetic).
struct ModifierSizes {
    std::uint32_t ten;           // r / 100: one 10 ms block
    std::uint32_t six;           // r × 6 / 1000
    std::uint32_t cushion_step;  // r × 2 / 1000: added per starving tick
    std::uint32_t cushion_cap;   // r × 30 / 1000: the cushion grows no further
};
ModifierSizes modifier_sizes(std::uint32_t rate);

// The silence written on entering modifier mode: six + ten frames (16 ms).
std::uint32_t modifier_first_silence(std::uint32_t rate);
// Frames to add to the cushion (and write as silence) after a tick that saw
// the starvation count grow: one step while below the cap, else 0.
std::uint32_t cushion_growth(std::uint32_t rate, std::uint32_t cushion);
// Frames the feed may hold before a tick's voice is dropped.
std::uint32_t modifier_latency_bound(std::uint32_t rate, std::uint32_t cushion);

// For every voice sample v and each of `channels`: the next sample m of
// `sounds` (0.0 when it is empty), out = clamp(m + v × gain, -1, 1).
// `out` is replaced.
void mix_voice_with_sounds(std::span<const float> voice, std::uint32_t channels, float gain,
                           SampleFifo& sounds, std::vector<float>& out);

// The replace bit wanted in adding mode: off without block_voice; with it,
// on while sound flows, else while the feed still holds frames.
bool replace_wanted(bool block_voice, bool sound_flowing, std::uint32_t buffered);

// The gain sent to the component: 1.0 for the "unset" 0.
float mic_gain_to_send(float shared_gain);
// The microphone boost as a linear gain: 10^(b / 20) with b clamped to
// 0..30 dB, then clamped to 1..16 (30 dB gives 16.0).
float mic_gain_from_boost_db(float boost_db);

// The health counters of modifier mode.
struct MicHealth {
    std::uint64_t dropped_tap_frames = 0;  // running total
    std::int64_t next_log_ms = 0;          // 0: not scheduled yet
    std::uint64_t dropped_at_last = 0;
    std::uint64_t ai_misses_at_last = 0;
    std::uint32_t ai_overloads_at_last = 0;
    std::uint64_t starvations_since = 0;
};

// The line "ses değiştirici sağlık (1 dk): …" for one period.
std::string health_line(std::uint64_t starvations, std::uint64_t dropped_frames,
                        std::uint64_t ai_misses, std::uint32_t ai_overloads, std::uint32_t cushion,
                        float latency_ms, std::uint32_t rate);

// One period's figures for that line: numbers only, so the microphone
// thread can hand them to the log without formatting text itself.
struct MicHealthReport {
    std::uint64_t starvations = 0, dropped_frames = 0, ai_misses = 0;
    std::uint32_t ai_overloads = 0, cushion = 0;
    float latency_ms = 0.0f;
    std::uint32_t rate = 0;
};
inline std::string health_line(const MicHealthReport& r) {
    return health_line(r.starvations, r.dropped_frames, r.ai_misses, r.ai_overloads, r.cushion,
                       r.latency_ms, r.rate);
}

// Once `now` reaches the scheduled time: schedules the next check a minute
// later, reads the meter, and answers the figures to log when a period has
// passed (the first check only schedules) with starvations, dropped voice or
// AI trouble in it. Then starts the next period's counts.
template <class MeterSnapshot>
std::optional<MicHealthReport> health_check(MicHealth& h, std::int64_t now, std::uint32_t rate,
                                            std::uint32_t cushion, MeterSnapshot&& snapshot) {
    if (now < h.next_log_ms) return std::nullopt;
    const bool scheduled_before = h.next_log_ms != 0;
    h.next_log_ms = now + kHealthPeriodMs;
    const VoiceMeter meter = snapshot();
    std::optional<MicHealthReport> line;
    const bool trouble = h.starvations_since > 0 || meter.ai_overloads > h.ai_overloads_at_last ||
                         meter.ai_misses > h.ai_misses_at_last ||
                         h.dropped_tap_frames > h.dropped_at_last;
    if (scheduled_before && trouble) {
        line = MicHealthReport{
            h.starvations_since,
            h.dropped_tap_frames - h.dropped_at_last,
            meter.ai_misses - std::min(meter.ai_misses, h.ai_misses_at_last),
            meter.ai_overloads - std::min(meter.ai_overloads, h.ai_overloads_at_last),
            cushion,
            meter.latency_ms,
            rate};
    }
    h.starvations_since = 0;
    h.dropped_at_last = h.dropped_tap_frames;
    h.ai_misses_at_last = meter.ai_misses;
    h.ai_overloads_at_last = meter.ai_overloads;
    return line;
}

}  // namespace tulmo::core
