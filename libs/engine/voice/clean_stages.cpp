/*
 * Runs the clean-up one sample at a time, with the filters, envelopes, gates and hold counters
 * kept in one state record. That record is built once for a rate, then given a clamped parameter
 * record, which designs the adjustable filters. Before each block the thresholds and gains that
 * depend only on the parameters are worked out once, and the sample loop reads them. A stage whose
 * amount is zero is skipped, so it neither alters the sample nor advances its state.
 */
#include "engine/voice/clean_stages.h"

#include <algorithm>
#include <cmath>

#include "engine/voice/delay_ring.h"
#include "engine/voice/effects.h"

namespace tulmo::engine {
namespace {

void design_fixed(Biquad& s, BiquadKind kind, float rate, float f, float q) {
    design_biquad(s, kind, 0.0f, rate, std::min(f, 0.49f * rate), q);
}

// Two thresholds keep the gate from chattering. At or above the upper one it opens and refills the
// hold; between them nothing changes; below the lower one the hold runs down a sample at a time,
// and the gate closes on the sample that finds it at 0. Only the smoothed gain reaches the audio,
// so switching does not click.
void voice_gate(CleanStages& cs, const CleanBlock& b, float v) {
    if (v >= b.vg_open_at) {
        cs.vg_open = true;
        cs.vg_hold = cs.vg_hold_len;
    } else if (v < b.vg_close_at) {
        if (cs.vg_hold == 0)
            cs.vg_open = false;
        else
            --cs.vg_hold;
    }
    if (cs.vg_open)
        smooth_toward(cs.vg_gain, 1.0f, cs.vg_open_coef);
    else
        smooth_toward(cs.vg_gain, 0.0f, cs.vg_close_coef);
}

float level_gate(CleanStages& cs, float y) {
    const float a = std::fabs(y);
    smooth_toward(cs.lg_env, a, a > cs.lg_env ? cs.lg_attack : cs.lg_release);
    // The floor keeps the logarithm finite in silence; it corresponds to -180 dB.
    const float level = 20.0f * std::log10(std::max(cs.lg_env, 1e-9f));
    const float gate_db = cs.params.gate_db;
    if (level > gate_db) {
        cs.lg_open = true;
        // With gate_db at -40 the gate opens above -40 dB and the hold runs down only below -44
        // dB; in between both stay as they are.
        cs.lg_hold = cs.lg_hold_len;
    } else if (level < gate_db - 4.0f) {
        if (cs.lg_hold == 0)
            cs.lg_open = false;
        else
            --cs.lg_hold;
    }
    if (cs.lg_open)
        smooth_toward(cs.lg_gain, 1.0f, cs.lg_open_coef);
    else
        smooth_toward(cs.lg_gain, 0.0f, cs.lg_close_coef);
    return y * cs.lg_gain;
}

float warmth(CleanStages& cs, float y) {
    const float w = cs.warmth_amount;
    auto& f = cs.warmth_filters;
    const float s = f[1].process(f[0].process(y));
    // Works on the 55 to 220 Hz part of the voice. The |s| term gives even harmonics and the s·|s|
    // term odd ones; the 180 Hz high-pass that follows takes out the constant offset that |s|
    // brings.
    float h = 1.6f * std::fabs(s) + 2.8f * s * std::fabs(s);
    h = f[3].process(f[2].process(h));
    const float z = y + 0.35f * w * h;
    const float k = 1.0f + 1.5f * w;
    // Dividing by k keeps quiet samples near their own level and limits the output to 1/k, 0.4 at
    // full warmth. The curve still bends at w = 0, so the caller has to skip the stage there.
    return std::tanh(k * z + 0.08f * w * z * z) / k;
}

float deesser(CleanStages& cs, float y) {
    const float s = cs.deess_filter.process(y);
    const float as = std::fabs(s), ay = std::fabs(y);
    smooth_toward(cs.deess_band_env, as,
                  as > cs.deess_band_env ? cs.deess_attack : cs.deess_release);
    smooth_toward(cs.deess_full_env, ay,
                  ay > cs.deess_full_env ? cs.deess_attack : cs.deess_release);
    // Only a high band holding more than 0.3 of the full envelope is reduced; the small constant
    // prevents 0/0 in silence. With a share of 0.8 and an amount of 0.5, r is 0.5 and 1 - 1/2.5 =
    // 60 % of the band is subtracted.
    const float r = cs.deess_band_env / (cs.deess_full_env + 1e-6f) - 0.3f;
    return y - s * (1.0f - 1.0f / (6.0f * cs.deess_amount * std::max(r, 0.0f) + 1.0f));
}

float leveller(CleanStages& cs, const CleanBlock& b, float y) {
    const float sq = y * y;
    smooth_toward(cs.lev_env, sq, sq > cs.lev_env ? cs.lev_attack : cs.lev_release);
    // The envelope holds squared samples, hence 10·log10 here, while the gain below is an
    // amplitude and divides by 20.
    const float over = 10.0f * std::log10(std::max(cs.lev_env, 1e-12f)) - b.lev_t;
    const float gr = soft_knee_reduction(over, b.lev_s);
    cs.lev_gr_db = gr;
    return y * std::pow(10.0f, (b.lev_m - gr) / 20.0f);
}

}  // namespace

CleanStages new_clean_stages(float rate) {
    CleanStages cs;
    cs.rate = rate;
    // Holds are counted in samples: 0.25 s is 12000 at 48 kHz, and the level gate's 0.08 s is
    // 3840.
    cs.vg_hold_len = static_cast<std::uint32_t>(std::floor(0.25f * rate));
    cs.vg_open_coef = one_pole_coef(3.0f, rate);
    cs.vg_close_coef = one_pole_coef(90.0f, rate);
    cs.lg_attack = one_pole_coef(0.5f, rate);
    cs.lg_release = one_pole_coef(40.0f, rate);
    cs.lg_hold_len = static_cast<std::uint32_t>(std::floor(0.08f * rate));
    cs.lg_open_coef = one_pole_coef(1.5f, rate);
    cs.lg_close_coef = one_pole_coef(60.0f, rate);
    design_fixed(cs.warmth_filters[0], BiquadKind::low_pass, rate, 220.0f, 0.707f);
    design_fixed(cs.warmth_filters[1], BiquadKind::high_pass, rate, 55.0f, 0.707f);
    design_fixed(cs.warmth_filters[2], BiquadKind::high_pass, rate, 180.0f, 0.707f);
    design_fixed(cs.warmth_filters[3], BiquadKind::low_pass, rate, 900.0f, 0.707f);
    design_fixed(cs.deess_filter, BiquadKind::high_pass, rate, 5500.0f, 0.7f);
    cs.deess_attack = one_pole_coef(1.0f, rate);
    cs.deess_release = one_pole_coef(40.0f, rate);
    cs.clean_eq = FiveBandEq(rate);
    cs.lev_attack = one_pole_coef(4.0f, rate);
    cs.lev_release = one_pole_coef(140.0f, rate);
    return cs;
}

void apply_clean_params(CleanStages& cs, const CleanParams& p) {
    const float rate = cs.rate;
    if (!(p.low_cut_hz == cs.low_cut_hz)) {
        cs.low_cut_hz = p.low_cut_hz;
        if (p.low_cut_hz > 0) {
            const float f = std::min(std::max(p.low_cut_hz, 10.0f), 0.49f * rate);
            // Both sections share one frequency; q values of 0.54 and 1.31 together make a
            // fourth-order Butterworth, 3 dB down at f.
            design_biquad(cs.low_cut[0], BiquadKind::high_pass, 0.0f, rate, f, 0.54f);
            design_biquad(cs.low_cut[1], BiquadKind::high_pass, 0.0f, rate, f, 1.31f);
        }
    }
    if (!(p.body == cs.body_amount)) {
        cs.body_amount = p.body;
        design_biquad(cs.body_filters[0], BiquadKind::low_shelf, 9.0f * p.body, rate, 150.0f, 0.8f);
        design_biquad(cs.body_filters[1], BiquadKind::peaking, -2.5f * p.body, rate, 350.0f, 1.1f);
    }
    cs.warmth_amount = p.warmth;
    if (!(p.clarity == cs.clarity_amount)) {
        const float c = p.clarity;
        cs.clarity_amount = c;
        design_biquad(cs.clarity_filters[0], BiquadKind::peaking, -4.5f * c, rate, 300.0f, 1.0f);
        design_biquad(cs.clarity_filters[1], BiquadKind::peaking, 6.0f * c, rate, 3200.0f, 0.8f);
        design_biquad(cs.clarity_filters[2], BiquadKind::high_shelf, 4.5f * c, rate, 9000.0f,
                      0.707f);
    }
    // Clarity alone therefore switches the de-esser on as well.
    cs.deess_amount = std::max(p.deesser, p.clarity);
    set_eq_gains(cs.clean_eq, p.eq);
    cs.params = p;
}

CleanBlock clean_block_values(const CleanStages& cs, const CleanInputs& in) {
    const CleanParams& p = cs.params;
    CleanBlock b;
    b.low_cut = cs.low_cut_hz > 0;
    b.voice_gate = p.voice_gate && in.has_denoiser;
    // Higher sensitivity lowers both thresholds: 0.5 gives 0.55 to open and 0.33 to close.
    b.vg_open_at = 0.85f - 0.6f * p.voice_gate_sensitivity;
    b.vg_close_at = 0.6f * b.vg_open_at;
    // The closed gain is -60 dB times the depth, so 0.5 leaves -30 dB. From 0.99 up it is exactly
    // 0, a full mute.
    b.vg_floor = p.gate_depth < 0.99f ? std::pow(10.0f, -3.0f * p.gate_depth) : 0.0f;
    b.level_gate = level_gate_in_use(cs);
    b.eq_on = eq_active(cs.clean_eq);
    const float l = p.leveler;
    b.lev_t = -14.0f - 16.0f * l;
    // The divisor is the compression ratio, 1.5 to 6. At l = 1 the threshold is -30 dB, the slope
    // 5/6 and the make-up gain 11.25 dB, which is 45 % of the reduction at 0 dB. At l = 0 the
    // ratio is still 1.5, so the stage must be skipped there.
    b.lev_s = 1.0f - 1.0f / (1.5f + 4.5f * l);
    b.lev_m = 0.45f * b.lev_s * (14.0f + 16.0f * l);
    return b;
}

float process_clean_post(CleanStages& cs, const CleanBlock& b, float speech, float y) {
    if (b.voice_gate) {
        voice_gate(cs, b, speech);
        // Maps the gate gain from 0..1 onto floor..1.
        y = y * (cs.vg_gain * (1.0f - b.vg_floor) + b.vg_floor);
    }
    if (b.level_gate) y = level_gate(cs, y);
    if (cs.body_amount > 0) y = cs.body_filters[1].process(cs.body_filters[0].process(y));
    if (cs.warmth_amount > 0) y = warmth(cs, y);
    if (cs.clarity_amount > 0) {
        auto& f = cs.clarity_filters;
        y = f[2].process(f[1].process(f[0].process(y)));
    }
    if (cs.deess_amount > 0) y = deesser(cs, y);
    if (b.eq_on) y = process_eq_sample(cs.clean_eq, y);
    if (cs.params.leveler > 0) y = leveller(cs, b, y);
    return y;
}

void process_clean_block(CleanStages& cs, std::span<float> block) {
    // The default inputs report no denoiser, which keeps the voice gate off, so the speech value
    // of 0 below is never read.
    const CleanBlock b = clean_block_values(cs, CleanInputs{});
    for (float& y : block) y = process_clean_post(cs, b, 0.0f, process_clean_pre(cs, b, y));
}

}  // namespace tulmo::engine
