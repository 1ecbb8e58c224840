#pragma once

// The microphone clean-up record: noise removal, a speech-driven gate and a
// level gate, a rumble cut, tone and dynamics amounts, a de-esser and a
// five-band equaliser. A plain value record; its defaults are the neutral
// values (the clean-up leaves the voice alone). The fields are in the record's
// own order; their names are the JSON keys.

#include <array>

namespace tulmo::engine {

// Which noise remover runs: "ai" (the neural one) or "light".
enum class CleanEngine { Ai, Light };

struct CleanParams {
    float denoise = 0.0f;  // 0 … 1; 0 = no noise removal
    CleanEngine engine = CleanEngine::Ai;
    bool voice_gate = false;
    float voice_gate_sensitivity = 0.5f;  // 0 … 1
    float gate_db = -90.0f;               // −90 … −10; −90 = level gate off
    float low_cut_hz = 0.0f;              // 0 (off), or 30 … 400
    float body = 0.0f;                    // 0 … 1 each, down to deesser
    float clarity = 0.0f;
    float leveler = 0.0f;
    float preserve = 0.0f;
    float warmth = 0.0f;
    float deesser = 0.0f;
    std::array<float, 5> eq{};  // dB, −12 … 12; bands at 100, 350, 1200, 3500, 9000 Hz
    float gate_depth = 1.0f;    // 0 … 1; 1 = the gate closes fully

    bool operator==(const CleanParams&) const = default;
};

// The record with every value made safe: each number clamped into its range
// and a NaN or infinity replaced by the field's neutral value; a positive
// low cut below 30 Hz becomes 30, zero or less switches it off. `engine` and
// `voice_gate` are copied.
CleanParams clamp_clean_params(const CleanParams& p);

}  // namespace tulmo::engine
