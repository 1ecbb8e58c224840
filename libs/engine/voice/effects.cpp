/*
 * Applies a chain of voice effects to a block of samples in place. A parameter record is first
 * copied into `EffectStages`; each block then derives its constants once into an `FxBlock` and
 * sends every sample through the tone, grit, shape and echo groups and finally the reverb.
 * Everything that must survive from one sample to the next, such as filters, phases, envelopes and
 * delay rings, lives in `EffectStages`, while `FxBlock` can be thrown away. The groups are not
 * independent: the envelope measured in the tone group also decides when the grit group may
 * crackle.
 */
#include "engine/voice/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tulmo::engine {
namespace {

// Phases are kept in cycles from 0 to 1 and become radians only inside the sine.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Fixed filters sit at min(f, 0.49·rate) so low capture rates stay valid.
void design_fixed(Biquad& s, BiquadKind kind, float rate, float f, float q) {
    // At a rate of 8000 the limit is 3920 Hz, so the 8000 Hz breath low-pass moves down to it
    // while the 2200 Hz high-pass stays put.
    design_biquad(s, kind, 0.0f, rate, std::min(f, 0.49f * rate), q);
}

// A single subtraction is enough to wrap as long as the increment is below 1, that is, the
// oscillator is slower than the sample rate. At 70 Hz and 48000 the phase wraps about every 686
// samples.
double advance_phase(double& phase, double inc) {
    const double now = phase;  // the LFO reads the phase before it moves
    phase += inc;
    if (phase >= 1.0) phase -= 1.0;
    return now;
}

// Values of one pass, derived from the applied record only.
struct FxBlock {
    double ring_inc = 0.0;
    float drive_k = 1.0f, drive_norm = 1.0f, drive_keep = 1.0f, drive_wet = 0.0f;
    float crush_inc = 0.0f;
    bool crush_hold = false, crush_quantise = false;
    float crush_levels = 1.0f;
    float comp_t = 0.0f, comp_s = 0.0f, comp_m = 0.0f;
    std::array<double, 3> chorus_inc{};
    double flanger_inc = 0.0, tremolo_inc = 0.0;
    float echo_d = 1.0f, echo_fb = 0.0f;
    bool eq_on = false;
};

FxBlock block_values(const EffectStages& fx) {
    const VoiceParams& p = fx.params;
    const double rate = fx.rate;
    FxBlock b;
    b.ring_inc = double(p.ring_hz) / rate;
    // Drive enters squared, so low settings stay gentle: 0.5 gives a factor of 8.5 and 1 gives 31.
    b.drive_k = 1.0f + 30.0f * p.drive * p.drive;
    // Dividing by tanh(k) maps an input of 1 back to 1 whatever the drive.
    b.drive_norm = std::max(std::tanh(b.drive_k), 1e-6f);
    b.drive_keep = 1.0f - 0.45f * p.drive;
    // The square root brings the wet part in early: a drive of 0.25 is already half wet.
    b.drive_wet = std::min(std::sqrt(p.drive), 1.0f);
    b.crush_inc = p.crush_rate / fx.rate;
    // Holding makes sense only below the stage rate. This also keeps the increment under 1, so one
    // subtraction wraps the phase.
    b.crush_hold = p.crush_rate > 0 && p.crush_rate < fx.rate;
    b.crush_quantise = p.crush_bits >= 1 && p.crush_bits < 24;
    // Steps per unit of amplitude: 2 bits give 2 levels, a step of 0.5.
    b.crush_levels = std::pow(2.0f, p.crush_bits - 1.0f);
    b.comp_t = -14.0f - 16.0f * p.comp;
    const float ratio = 1.5f + 4.5f * p.comp;
    b.comp_s = 1.0f - 1.0f / ratio;
    // Make-up gain returns 45 percent of the reduction a 0 dB level would get. At comp = 1 the
    // threshold is -30 dB, the ratio 6 and the slope 0.833, which makes 11.25 dB.
    b.comp_m = 0.45f * b.comp_s * (14.0f + 16.0f * p.comp);
    constexpr std::array<double, 3> kChorusHz{0.31, 0.53, 0.87};
    for (std::size_t j = 0; j < 3; ++j) b.chorus_inc[j] = kChorusHz[j] / double(fx.chorus_rate);
    b.flanger_inc = 0.22 / double(fx.flanger_rate);
    b.tremolo_inc = double(p.tremolo_hz) / rate;
    // The margin below the ring's length leaves room for the interpolating read.
    const float most = static_cast<float>(fx.echo.ring.mask() - 5);
    b.echo_d = std::min(std::max(fx.echo.rate * p.echo_ms / 1000.0f, 1.0f), most);
    // Feedback stays below 1 so that the repeats die away.
    b.echo_fb = std::min(std::max(p.echo_feedback, 0.0f), 0.92f);
    b.eq_on = eq_active(fx.voice_eq);
    return b;
}

// Envelope, breath, bass boost, ring modulator and drive.
float tone_stages(EffectStages& fx, const FxBlock& b, float y) {
    const VoiceParams& p = fx.params;
    const float a = std::fabs(y);
    // Updated even when breath is off, because the crackle reads this envelope too. It follows the
    // sample before any effect has touched it.
    smooth_toward(fx.fx_env, a, a > fx.fx_env ? fx.fx_attack : fx.fx_release);

    if (fx.has_voice && p.breath > 0) {
        float n = next_noise(fx.breath_rng);
        n = fx.breath_filters[1].process(fx.breath_filters[0].process(n));
        // Scaling the noise by the envelope makes the breath fade with the voice instead of
        // hissing through pauses.
        y = y + fx.fx_env * n * p.breath * 1.4f;
    }
    if (fx.has_voice && fx.bass_boost_db > 0)
        y = fx.bass_filters[1].process(fx.bass_filters[0].process(y));
    if (fx.has_voice && p.ring_mix > 0) {
        const auto m =
            static_cast<float>(std::sin(kTwoPi * advance_phase(fx.ring_phase, b.ring_inc)));
        y = y * (1.0f - p.ring_mix) + y * m * p.ring_mix;
    }
    if (p.drive > 0) {
        float d = std::tanh(b.drive_k * y) / b.drive_norm;
        d = fx.drive_tone.process(d);
        // At drive 1 the wet share is 1, so the dry sample drops out and 0.55 of the shaped one
        // remains.
        y = y + (d * b.drive_keep - y) * b.drive_wet;
    }
    return y;
}

// Crackle, bit crusher, band-pass and radio noise.
float grit_stages(EffectStages& fx, const FxBlock& b, const EffectInputs& in, float y) {
    const VoiceParams& p = fx.params;
    if (fx.has_voice && p.crackle > 0) {
        if (fx.fx_env > 0.01f) {
            const float n = next_noise(fx.crackle_rng);
            // The noise is mapped from -1..1 to 0..1 and compared with a small chance: at crackle
            // 1 a pulse starts about once in 400 samples. A new pulse replaces what is left of the
            // old one.
            if (0.5f * (1.0f + n) < 0.0025f * p.crackle)
                fx.crackle_pulse = next_noise(fx.crackle_rng) * (0.6f * p.crackle + 0.35f);
        }
        y = y + fx.crackle_pulse;
        // Decays outside the envelope test, so a pulse rings out even if the voice stops. It falls
        // to about a tenth in 22 samples.
        fx.crackle_pulse = 0.9f * fx.crackle_pulse;
    }
    if (p.crush_rate > 0 || p.crush_bits > 0) {
        if (b.crush_hold) {
            // At 8000 against 48000 the phase grows by a sixth, so about every sixth sample is
            // taken and repeated. Until the first one is taken, the output is the initial held
            // value of 0.
            fx.crush_phase += b.crush_inc;
            if (fx.crush_phase >= 1.0f) {
                fx.crush_phase -= 1.0f;
                fx.crush_held = y;
            } else {
                y = fx.crush_held;
            }
        }
        if (b.crush_quantise) y = std::round(y * b.crush_levels) / b.crush_levels;
    }
    if (p.band_low_hz > 0 || p.band_high_hz > 0) y = process_band_sample(fx.band, y);
    if (p.radio_noise > 0) {
        // When the level gate is in use its state alone decides; otherwise the sample's own level
        // after the band-pass does.
        const bool on = in.level_gate_in_use ? in.level_gate_open : std::fabs(y) > 0.004f;
        if (on) y = y + p.radio_noise * 0.02f * next_noise(fx.radio_rng);
    }
    return y;
}

// Voice equaliser, compressor, chorus, flanger and tremolo.
float shape_stages(EffectStages& fx, const FxBlock& b, float y) {
    const VoiceParams& p = fx.params;
    if (b.eq_on) y = process_eq_sample(fx.voice_eq, y);
    if (p.comp > 0) {
        const float sq = y * y;
        smooth_toward(fx.comp_env, sq, sq > fx.comp_env ? fx.comp_attack : fx.comp_release);
        // The envelope holds squared level, hence 10 and not 20 in front of the logarithm. The
        // floor of 1e-12 keeps silence at -120 dB instead of minus infinity.
        const float over = 10.0f * std::log10(std::max(fx.comp_env, 1e-12f)) - b.comp_t;
        const float gr = soft_knee_reduction(over, b.comp_s);
        fx.comp_gr_db = gr;
        // Make-up applies below the threshold too. At comp = 1 a steady -20 dB is 10 over, loses
        // 8.33 and gains 11.25, ending near -17.1 dB.
        y = y * std::pow(10.0f, (b.comp_m - gr) / 20.0f);
    }
    if (p.chorus > 0) {
        fx.chorus_ring.write(y);
        const double r = fx.chorus_rate;
        float voices = 0.0f;
        for (std::size_t j = 0; j < 3; ++j) {
            const double m = std::sin(kTwoPi * advance_phase(fx.chorus_phase[j], b.chorus_inc[j]));
            // At 48000 the delays run from 864 to 1536 samples, inside the 0.04 s for which the
            // ring is sized.
            const double d =
                std::max(0.018 * r + 0.004 * r * (1.0 + m) + 0.003 * r * double(j), 0.0);
            voices += fx.chorus_ring.read_lerp(d);
        }
        y = y * (1.0f - 0.35f * p.chorus) + p.chorus * voices / 3.0f;
    }
    if (p.flanger > 0) {
        const double m = std::sin(kTwoPi * advance_phase(fx.flanger_phase, b.flanger_inc));
        // The previous delayed sample is fed back at no more than 0.7 for settings up to 1, which
        // sharpens the sweep without letting it build up. The delay itself moves between 1 and 6
        // ms.
        fx.flanger_ring.write(y + 0.7f * p.flanger * fx.flanger_last);
        const double d = double(fx.flanger_rate) * (0.001 + 0.0025 * (1.0 + m));
        fx.flanger_last = fx.flanger_ring.read_lerp(d);
        y = y * (1.0f - 0.5f * p.flanger) + 0.5f * p.flanger * fx.flanger_last;
    }
    if (p.tremolo > 0) {
        const double m = std::sin(kTwoPi * advance_phase(fx.tremolo_phase, b.tremolo_inc));
        // The gain swings between 1 and 1 - tremolo, so the effect only ever lowers the level.
        y = y * (1.0f - p.tremolo * (0.5f + 0.5f * static_cast<float>(m)));
    }
    return y;
}

float echo_stage(EffectStages& fx, const FxBlock& b, float y) {
    const VoiceParams& p = fx.params;
    if (p.echo_mix > 0) {
        // Read before writing: the echo arrives D + 1 samples later.
        const float e = fx.echo.ring.read_lerp(b.echo_d);
        // Only the fed-back part is filtered: the first echo keeps its full tone and each repeat
        // gets duller.
        const float f = fx.echo.lowpass.process(e);
        fx.echo.ring.write(y + f * b.echo_fb);
        y = y + e * p.echo_mix;
    }
    return y;
}

float fx_sample(EffectStages& fx, const FxBlock& b, const EffectInputs& in, float y) {
    y = tone_stages(fx, b, y);
    y = grit_stages(fx, b, in, y);
    y = shape_stages(fx, b, y);
    y = echo_stage(fx, b, y);
    return process_reverb_sample(fx.reverb, y);
}

}  // namespace

EchoLine new_echo_line(float rate) {
    EchoLine e;
    e.ring = DelayRing(static_cast<std::size_t>(std::floor(rate)) + 12);
    design_biquad(e.lowpass, BiquadKind::low_pass, 0.0f, rate, std::min(0.49f * rate, 4500.0f),
                  0.707f);
    e.rate = rate;
    return e;
}

EffectStages new_effect_stages(float rate) {
    EffectStages fx;
    fx.rate = rate;
    fx.fx_attack = one_pole_coef(4.0f, rate);
    fx.fx_release = one_pole_coef(60.0f, rate);
    design_fixed(fx.breath_filters[0], BiquadKind::high_pass, rate, 2200.0f, 0.7f);
    design_fixed(fx.breath_filters[1], BiquadKind::low_pass, rate, 8000.0f, 0.7f);
    design_fixed(fx.drive_tone, BiquadKind::low_pass, rate, 6500.0f, 0.707f);
    fx.band = BandFilter(rate);
    fx.voice_eq = FiveBandEq(rate);
    fx.comp_attack = one_pole_coef(4.0f, rate);
    fx.comp_release = one_pole_coef(140.0f, rate);
    fx.chorus_ring = DelayRing(static_cast<std::size_t>(0.04f * rate) + 4);
    fx.chorus_rate = rate;
    fx.flanger_ring = DelayRing(static_cast<std::size_t>(0.01f * rate) + 4);
    fx.flanger_rate = rate;
    fx.echo = new_echo_line(rate);
    fx.reverb = new_reverb(rate);
    // Must come after the band filter, equaliser and reverb are built, since it sets their
    // parameters.
    apply_effect_params(fx, VoiceParams{}, false);
    return fx;
}

void apply_effect_params(EffectStages& fx, const VoiceParams& p, bool has_voice) {
    set_band_edges(fx.band, p.band_low_hz, p.band_high_hz);
    set_eq_gains(fx.voice_eq, p.eq);
    // Compared with the gain last designed for, so an unchanged boost costs no filter design. A
    // boost of 6 gives a 6 dB shelf and a 3 dB peak.
    if (!(p.bass_boost_db == fx.bass_boost_db)) {
        fx.bass_boost_db = p.bass_boost_db;
        design_biquad(fx.bass_filters[0], BiquadKind::low_shelf, p.bass_boost_db, fx.rate, 110.0f,
                      0.8f);
        design_biquad(fx.bass_filters[1], BiquadKind::peaking, 0.5f * p.bass_boost_db, fx.rate,
                      55.0f, 1.2f);
    }
    // Has to run before the new record is stored, because it compares old and new. The ring is
    // written only while the mix is above 0, so an old tail would otherwise wait there and sound
    // at the next switch-on.
    if (fx.params.echo_mix > 0 && !(p.echo_mix > 0)) {
        fx.echo.ring.clear();
        fx.echo.lowpass.clear();
    }
    set_reverb_params(fx.reverb, p.reverb_mix, p.reverb_size);
    fx.params = p;
    fx.has_voice = has_voice;
}

void process_effect_block(EffectStages& fx, std::span<float> block, const EffectInputs& in) {
    const FxBlock b = block_values(fx);
    for (float& y : block) y = fx_sample(fx, b, in, y);
}

}  // namespace tulmo::engine
