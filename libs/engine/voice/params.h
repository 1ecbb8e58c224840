#pragma once

// The plain voice records: `VoiceParams`, the parameters of one voice effect,
// and `CleanParams`, how the microphone voice is cleaned up before any effect,
// with the rules that make them safe to run. Their JSON forms live with the
// settings; the voice blocks read only these records.

#include <array>
#include <cstdint>

namespace tulmo::engine {

// Five equaliser gains in dB, lowest band first (100, 350, 1200, 3500, 9000 Hz).
using EqGains = std::array<float, 5>;

// Centre frequencies of the five equaliser bands, lowest first.
inline constexpr std::array<float, 5> kEqFreqs{100.0f, 350.0f, 1200.0f, 3500.0f, 9000.0f};

enum class CleanEngine : std::uint8_t { Ai, Light };

// Its default is the neutral record (what a document leaves out).
struct CleanParams {
    float denoise = 0.0f;
    CleanEngine engine = CleanEngine::Ai;
    bool voice_gate = false;
    float voice_gate_sensitivity = 0.5f;
    float gate_db = -90.0f;
    float low_cut_hz = 0.0f;
    float body = 0.0f;
    float clarity = 0.0f;
    float leveler = 0.0f;
    float preserve = 0.0f;
    float warmth = 0.0f;
    float deesser = 0.0f;
    EqGains eq{};
    float gate_depth = 1.0f;

    bool operator==(const CleanParams&) const = default;
};

// Its default is the neutral record: no effect at all.
struct VoiceParams {
    float pitch = 0.0f;
    float formant = 0.0f;
    float tune = 0.0f;
    float robot = 0.0f;
    float robot_hz = 110.0f;
    float vibrato_cents = 0.0f;
    float vibrato_hz = 5.5f;
    float pitch_target_hz = 0.0f;
    float whisper = 0.0f;
    float breath = 0.0f;
    float vocoder = 0.0f;
    float vocoder_hz = 110.0f;
    float ring_mix = 0.0f;
    float ring_hz = 60.0f;
    float drive = 0.0f;
    float bass_boost_db = 0.0f;
    float crackle = 0.0f;
    float crush_bits = 0.0f;
    float crush_rate = 0.0f;
    float band_low_hz = 0.0f;
    float band_high_hz = 0.0f;
    float radio_noise = 0.0f;
    EqGains eq{};
    float comp = 0.0f;
    float chorus = 0.0f;
    float flanger = 0.0f;
    float tremolo = 0.0f;
    float tremolo_hz = 6.0f;
    float echo_mix = 0.0f;
    float echo_ms = 260.0f;
    float echo_feedback = 0.35f;
    float reverb_mix = 0.0f;
    float reverb_size = 0.5f;
    float dry = 0.0f;
    float output_db = 0.0f;

    bool operator==(const VoiceParams&) const = default;
};

// Amounts into 0..1 (NaN or infinite: 0; voice_gate_sensitivity 0.5), gate_db
// into -90..-10 (else -90), gate_depth into 0..1 (else 1), low_cut_hz 0 when not
// a positive finite number and otherwise into 30..400, each eq gain into
// -12..12 (else 0); engine and voice_gate unchanged.
CleanParams clamp_clean_params(const CleanParams& p);

// Every field into its range; a NaN or infinite value becomes the field's
// default. pitch_target_hz, crush_bits, crush_rate, band_low_hz and
// band_high_hz are 0 (off) unless positive and finite, then clamped into range.
VoiceParams sanitize_voice_params(const VoiceParams& p);

// True when the clean-up would leave the microphone signal unchanged;
// `preserve`, `voice_gate_sensitivity`, `gate_depth` and `engine` do not count,
// and a NaN in a tested field makes the record not neutral.
bool is_neutral_voice(const CleanParams& p);

}  // namespace tulmo::engine
