#pragma once

// The microphone clean-up stages of the voice chain's clean pass, in their
// order: low cut, (noise removal, which the chain runs between the two halves
// below), voice gate, level gate, body, warmth, clarity, de-esser, clean
// equaliser, leveller. Built for one rate; the apply step and the process
// calls all run on the microphone thread (configuration comes from
// `sync_voice_chain`) and never allocate, free, lock or log.

#include <array>
#include <cstdint>
#include <span>

#include "engine/voice/biquad.h"
#include "engine/voice/params.h"

namespace tulmo::engine {

// What the clean pass reads from the noise-removal stage.
struct CleanInputs {
    bool has_denoiser = false;     // without one the voice gate does not act
    float speech_probability = 0;  // the last frame's voice-activity probability
};

struct CleanStages {
    float rate = 48000.0f;
    CleanParams params;  // the applied record, already clamped

    float low_cut_hz = 0.0f;
    std::array<Biquad, 2> low_cut{};

    float vg_gain = 0.0f;
    std::uint32_t vg_hold = 0, vg_hold_len = 0;
    float vg_open_coef = 0.0f, vg_close_coef = 0.0f;
    bool vg_open = false;

    float lg_env = 0.0f;
    float lg_attack = 0.0f, lg_release = 0.0f;
    float lg_gain = 1.0f;
    std::uint32_t lg_hold = 0, lg_hold_len = 0;
    float lg_open_coef = 0.0f, lg_close_coef = 0.0f;
    bool lg_open = false;

    // -1 after building, so the first apply always designs body and clarity.
    float body_amount = -1.0f, clarity_amount = -1.0f;
    float warmth_amount = 0.0f, deess_amount = 0.0f;
    std::array<Biquad, 2> body_filters{};
    std::array<Biquad, 4> warmth_filters{};
    std::array<Biquad, 3> clarity_filters{};
    Biquad deess_filter;
    float deess_band_env = 0.0f, deess_full_env = 0.0f;
    float deess_attack = 0.0f, deess_release = 0.0f;
    FiveBandEq clean_eq;
    float lev_env = 0.0f;
    float lev_attack = 0.0f, lev_release = 0.0f;
    float lev_gr_db = 0.0f;
};

// Built for `rate`: fixed filters at min(f, 0.49·rate), the neutral record.
CleanStages new_clean_stages(float rate);

// Applies a clamped record (`clamp_clean_params`). The low cut is redesigned
// when low_cut_hz changes, body and clarity when their amount changes, the
// equaliser through `set_eq_gains`; the de-esser works at max(deesser,
// clarity). No state is cleared.
void apply_clean_params(CleanStages& cs, const CleanParams& clamped);

// Values of one pass derived from the applied record only, so any split of the
// signal into blocks gives the same output.
struct CleanBlock {
    bool low_cut = false, voice_gate = false, level_gate = false;
    float vg_open_at = 0.0f, vg_close_at = 0.0f, vg_floor = 0.0f;
    bool eq_on = false;
    float lev_t = 0.0f, lev_s = 0.0f, lev_m = 0.0f;
};
CleanBlock clean_block_values(const CleanStages& cs, const CleanInputs& in);

// The low cut: the part of the pass before noise removal.
inline float process_clean_pre(CleanStages& cs, const CleanBlock& b, float x) {
    if (b.low_cut) x = cs.low_cut[1].process(cs.low_cut[0].process(x));
    return x;
}
// Voice gate to leveller: the part after noise removal. `speech` is the last
// frame's voice-activity probability.
float process_clean_post(CleanStages& cs, const CleanBlock& b, float speech, float y);

// The whole pass without noise removal (the voice gate then does not act).
void process_clean_block(CleanStages& cs, std::span<float> block);

// The level gate is in use when gate_db > -89.9; out of use it counts as open.
inline bool level_gate_in_use(const CleanStages& cs) { return cs.params.gate_db > -89.9f; }
inline bool level_gate_reports_open(const CleanStages& cs) {
    return cs.lg_open || !level_gate_in_use(cs);
}

}  // namespace tulmo::engine
