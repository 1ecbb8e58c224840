/*
 * Reduces what the pump has measured to decisions, frame counts, gains and mixed samples. Nothing
 * here keeps state between calls: the caller brings times, cushion and totals, and applies the
 * answers itself. The answer of the tap timeout feeds the choice of voice state, and the first
 * silence, cushion step and latency bound all derive from one set of per-rate sizes, so they stay
 * consistent with each other.
 */
#include "audio/mic_pump_rules.h"

#include <cmath>

#include <fmt/format.h>

namespace tulmo::core {

bool tap_silent(bool wanted, std::optional<std::int64_t> wanted_since,
                std::optional<std::int64_t> last_tap, std::int64_t now) {
    if (!wanted || !wanted_since) return false;
    // Taking the later time gives a signal that is wanted again a fresh wait: wanted since 5000,
    // last tap at 1000 and now 6000 make 1000 ms, not 5000.
    const std::int64_t from = std::max(*wanted_since, last_tap.value_or(*wanted_since));
    return now - from >= kTapSilentMs;
}

LiveChoice choose_live(bool tap_open, bool wanted, bool can_tap, bool rates_match,
                       bool tap_silent) {
    using S = VoiceChangerState;
    if (!tap_open) {
        if (!wanted) return {false, S::Off};
        return {false, (!can_tap || tap_silent) ? S::NeedsUpdate : S::Waiting};
    }
    if (!wanted) return {false, S::Off};
    if (!can_tap) return {false, S::NeedsUpdate};
    // Without matching rates the tap stays unused; a mismatch counts as passing until the tap has
    // been silent too long.
    if (!rates_match) return {false, tap_silent ? S::NeedsUpdate : S::Waiting};
    return {true, S::Preview};
}

ModifierSizes modifier_sizes(std::uint32_t rate) {
    const std::uint64_t r = rate;
    // Each division truncates: 44100 gives 441, 264, 88 and 1323. The products are 64-bit so that
    // a large rate cannot wrap.
    return {std::uint32_t(r / 100), std::uint32_t(r * 6 / 1000), std::uint32_t(r * 2 / 1000),
            std::uint32_t(r * 30 / 1000)};
}

std::uint32_t modifier_first_silence(std::uint32_t rate) {
    const ModifierSizes s = modifier_sizes(rate);
    return s.six + s.ten;
}

std::uint32_t cushion_growth(std::uint32_t rate, std::uint32_t cushion) {
    const ModifierSizes s = modifier_sizes(rate);
    // The cap is tested before the step, so the sum may end up to one step above it.
    return cushion < s.cushion_cap ? s.cushion_step : 0;
}

std::uint32_t modifier_latency_bound(std::uint32_t rate, std::uint32_t cushion) {
    const ModifierSizes s = modifier_sizes(rate);
    return s.six + 2 * s.ten + cushion;
}

void mix_voice_with_sounds(std::span<const float> voice, std::uint32_t channels, float gain,
                           SampleFifo& sounds, std::vector<float>& out) {
    out.clear();
    for (float v : voice) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            float m = 0.0f;
            // The zero set above stands when the queue is empty, so the voice goes on alone.
            sounds.pop(m);
            out.push_back(std::clamp(m + v * gain, -1.0f, 1.0f));
        }
    }
}

bool replace_wanted(bool block_voice, bool sound_flowing, std::uint32_t buffered) {
    if (!block_voice) return false;
    return sound_flowing || buffered > 0;
}

float mic_gain_to_send(float shared_gain) { return shared_gain == 0.0f ? 1.0f : shared_gain; }

float mic_gain_from_boost_db(float boost_db) {
    // Only NaN differs from itself; it becomes 0 dB, a gain of 1.
    const float b = boost_db == boost_db ? std::clamp(boost_db, 0.0f, 30.0f) : 0.0f;
    return std::clamp(std::pow(10.0f, b / 20.0f), 1.0f, 16.0f);
}

std::string health_line(std::uint64_t starvations, std::uint64_t dropped_frames,
                        std::uint64_t ai_misses, std::uint32_t ai_overloads, std::uint32_t cushion,
                        float latency_ms, std::uint32_t rate) {
    // A zero rate would divide by zero below.
    const std::uint64_t r = rate == 0 ? 1 : rate;
    return fmt::format(
        "ses değiştirici sağlık (1 dk): APO eksik {} · atılan {} ms · yapay zekâ kaçırdı {} kare "
        "· sıfırlandı {} · pay {} ms · gecikme {:.0f} ms",
        starvations, dropped_frames * 1000 / r, ai_misses, ai_overloads,
        std::uint64_t(cushion) * 1000 / r, latency_ms);
}

}  // namespace tulmo::core
