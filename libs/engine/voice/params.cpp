/*
 * Forces voice settings into fixed ranges and tells whether a clean-up record does nothing. Both
 * clamping functions copy the record and rewrite its numeric fields through two helpers, one that
 * falls back to a given value and one that treats non-positive input as off. The caller's record
 * stays untouched, and running either function on its own result changes nothing.
 */
#include "engine/voice/params.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {
namespace {

// Finite values into lo..hi; NaN and infinities become `fallback`.
float fit(float v, float lo, float hi, float fallback) {
    // std::clamp would let a NaN through, because its comparisons are false, and would turn
    // infinity into a limit: a gate_db of +infinity would become -10 instead of -90.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Zero, negative and non-finite values switch the stage off; positive ones are
// clamped into lo..hi.
float off_or(float v, float lo, float hi) {
    // With limits 30 and 400, an input of 10 gives 30, while 0 and -5 give 0, which lies below the
    // lower limit.
    return std::isfinite(v) && v > 0 ? std::clamp(v, lo, hi) : 0.0f;
}

}  // namespace

CleanParams clamp_clean_params(const CleanParams& p) {
    CleanParams c = p;
    c.denoise = fit(p.denoise, 0, 1, 0);
    c.voice_gate_sensitivity = fit(p.voice_gate_sensitivity, 0, 1, 0.5f);
    // The fallback of -90 is a level that is_neutral_voice counts as off.
    c.gate_db = fit(p.gate_db, -90, -10, -90);
    c.low_cut_hz = off_or(p.low_cut_hz, 30, 400);
    c.body = fit(p.body, 0, 1, 0);
    c.clarity = fit(p.clarity, 0, 1, 0);
    c.leveler = fit(p.leveler, 0, 1, 0);
    c.preserve = fit(p.preserve, 0, 1, 0);
    c.warmth = fit(p.warmth, 0, 1, 0);
    c.deesser = fit(p.deesser, 0, 1, 0);
    for (float& g : c.eq) g = fit(g, -12, 12, 0);
    c.gate_depth = fit(p.gate_depth, 0, 1, 1);
    return c;
}

VoiceParams sanitize_voice_params(const VoiceParams& p) {
    const VoiceParams d;  // the defaults stand in for non-finite values
    VoiceParams c = p;
    c.pitch = fit(p.pitch, -12, 12, d.pitch);
    c.formant = fit(p.formant, -12, 12, d.formant);
    c.tune = fit(p.tune, 0, 1, d.tune);
    c.robot = fit(p.robot, 0, 1, d.robot);
    c.robot_hz = fit(p.robot_hz, 40, 500, d.robot_hz);
    c.vibrato_cents = fit(p.vibrato_cents, 0, 200, d.vibrato_cents);
    c.vibrato_hz = fit(p.vibrato_hz, 0.5f, 12, d.vibrato_hz);
    c.pitch_target_hz = off_or(p.pitch_target_hz, 50, 500);
    c.whisper = fit(p.whisper, 0, 1, d.whisper);
    c.breath = fit(p.breath, 0, 1, d.breath);
    c.vocoder = fit(p.vocoder, 0, 1, d.vocoder);
    c.vocoder_hz = fit(p.vocoder_hz, 40, 500, d.vocoder_hz);
    c.ring_mix = fit(p.ring_mix, 0, 1, d.ring_mix);
    c.ring_hz = fit(p.ring_hz, 5, 2000, d.ring_hz);
    c.drive = fit(p.drive, 0, 1, d.drive);
    c.bass_boost_db = fit(p.bass_boost_db, 0, 24, d.bass_boost_db);
    c.crackle = fit(p.crackle, 0, 1, d.crackle);
    c.crush_bits = off_or(p.crush_bits, 2, 16);
    c.crush_rate = off_or(p.crush_rate, 1000, 24000);
    c.band_low_hz = off_or(p.band_low_hz, 50, 3000);
    c.band_high_hz = off_or(p.band_high_hz, 800, 16000);
    c.radio_noise = fit(p.radio_noise, 0, 1, d.radio_noise);
    for (float& g : c.eq) g = fit(g, -12, 12, 0);
    c.comp = fit(p.comp, 0, 1, d.comp);
    c.chorus = fit(p.chorus, 0, 1, d.chorus);
    c.flanger = fit(p.flanger, 0, 1, d.flanger);
    c.tremolo = fit(p.tremolo, 0, 1, d.tremolo);
    c.tremolo_hz = fit(p.tremolo_hz, 0.5f, 20, d.tremolo_hz);
    c.echo_mix = fit(p.echo_mix, 0, 1, d.echo_mix);
    c.echo_ms = fit(p.echo_ms, 20, 1000, d.echo_ms);
    // Staying below 1 means that a loop with this gain dies away instead of building up.
    c.echo_feedback = fit(p.echo_feedback, 0, 0.9f, d.echo_feedback);
    c.reverb_mix = fit(p.reverb_mix, 0, 1, d.reverb_mix);
    c.reverb_size = fit(p.reverb_size, 0, 1, d.reverb_size);
    c.dry = fit(p.dry, 0, 1, d.dry);
    c.output_db = fit(p.output_db, -24, 12, d.output_db);
    return c;
}

bool is_neutral_voice(const CleanParams& p) {
    // Written as "all tests hold" so that a NaN (every comparison false) fails.
    bool eq_flat = true;
    for (float g : p.eq) eq_flat = eq_flat && g == 0.0f;
    // The small margin lets a gate at -89.95 dB count as off. Testing <= 0 rather than == 0 agrees
    // with the clamps, which turn negative amounts into 0.
    return p.denoise <= 0 && !p.voice_gate && p.gate_db <= -89.9f && p.low_cut_hz <= 0 &&
           p.body <= 0 && p.clarity <= 0 && p.leveler <= 0 && p.warmth <= 0 && p.deesser <= 0 &&
           eq_flat;
}

}  // namespace tulmo::engine
