#include "audio/voicefx/presets.h"

#include <string>

namespace tulmo::core {

std::vector<VoicePreset> builtin_voice_presets() {
    // Each preset is the default VoiceParams with the values that differ.
    using V = VoiceParams;
    return {
        {"radio_host", "clean", "sand", "broadcast",
         V{.drive = 0.08f, .eq = {4, -2.5f, 0.5f, 3.5f, 1.5f}, .comp = 0.85f, .output_db = 3.5f}},
        {"deep", "pitch", "indigo", "wave-low",
         V{.pitch = -3, .formant = -1.5f, .eq = {3, 0, 0, 1, 0}, .comp = 0.4f}},
        {"giant", "pitch", "olive", "giant",
         V{.pitch = -7,
           .formant = -4.5f,
           .eq = {4, 1, 0, -1, -2},
           .reverb_mix = 0.18f,
           .reverb_size = 0.7f}},
        {"female", "pitch", "rose", "female",
         V{.formant = 3.5f,
           .pitch_target_hz = 205,
           .breath = 0.12f,
           .eq = {-3.5f, -1.5f, 0, 1.5f, 2.5f},
           .comp = 0.35f}},
        {"male", "pitch", "ocean", "male",
         V{.formant = -3, .pitch_target_hz = 105, .eq = {3, 1, 0, 0, -1.5f}, .comp = 0.35f}},
        {"child", "pitch", "moss", "child",
         V{.formant = 4.5f,
           .pitch_target_hz = 285,
           .breath = 0.05f,
           .eq = {-4, -1.5f, 0, 1.5f, 1},
           .comp = 0.2f}},
        {"chipmunk", "fun", "coral", "chipmunk", V{.pitch = 10, .formant = 6}},
        {"demon", "fun", "brick", "demon",
         V{.pitch = -8,
           .formant = -3.5f,
           .ring_mix = 0.12f,
           .ring_hz = 35,
           .drive = 0.35f,
           .eq = {4, 2, 0, -1, -3},
           .reverb_mix = 0.3f,
           .reverb_size = 0.8f,
           .output_db = -6}},
        {"bass", "fun", "brick", "speaker",
         V{.drive = 0.92f,
           .bass_boost_db = 22,
           .crackle = 0.6f,
           .radio_noise = 0.35f,
           .eq = {4, 2, 0, 3, -2},
           .comp = 0.5f,
           .output_db = 9}},
        {"robot", "fx", "slate", "robot",
         V{.robot = 1,
           .robot_hz = 115,
           .ring_mix = 0.25f,
           .ring_hz = 70,
           .eq = {0, 0, 2, 2, 0},
           .flanger = 0.35f,
           .output_db = 3}},
        {"vocoder", "fx", "teal", "vocoder",
         V{.vocoder = 1, .vocoder_hz = 98, .comp = 0.4f, .chorus = 0.4f}},
        {"dalek", "fx", "olive", "dalek",
         V{.ring_mix = 1, .ring_hz = 30, .drive = 0.3f, .band_low_hz = 250, .band_high_hz = 5000}},
        {"alien", "fun", "moss", "alien",
         V{.pitch = 3,
           .formant = 3,
           .vibrato_cents = 40,
           .vibrato_hz = 7,
           .ring_mix = 0.35f,
           .ring_hz = 420,
           .flanger = 0.5f,
           .output_db = 4.5f}},
        {"ghost", "fun", "grape", "ghost",
         V{.pitch = -2,
           .whisper = 0.6f,
           .chorus = 0.6f,
           .echo_mix = 0.2f,
           .echo_ms = 380,
           .echo_feedback = 0.45f,
           .reverb_mix = 0.55f,
           .reverb_size = 0.95f}},
        {"whisper", "fx", "plum", "whisper",
         V{.whisper = 1, .eq = {-2, 0, 0, 2, 3}, .output_db = 3}},
        {"autotune", "fun", "rose", "note",
         V{.tune = 1, .eq = {0, -1, 0, 2.5f, 2}, .comp = 0.5f, .reverb_mix = 0.15f}},
        {"radio", "fx", "sand", "radio",
         V{.drive = 0.35f,
           .band_low_hz = 420,
           .band_high_hz = 2900,
           .radio_noise = 0.6f,
           .comp = 0.8f,
           .output_db = 3.5f}},
        {"phone", "fx", "slate", "phone",
         V{.crush_bits = 12,
           .crush_rate = 8000,
           .band_low_hz = 320,
           .band_high_hz = 3400,
           .comp = 0.5f,
           .output_db = 2}},
        {"megaphone", "fx", "coral", "megaphone",
         V{.drive = 0.7f,
           .band_low_hz = 600,
           .band_high_hz = 4200,
           .eq = {0, 0, 4, 3, 0},
           .comp = 0.6f}},
        {"retro", "fun", "grape", "gamepad",
         V{.pitch = 2, .tune = 0.6f, .crush_bits = 5, .crush_rate = 6000}},
        {"cave", "space", "indigo", "cave",
         V{.eq = {2, 0, 0, -1, -3},
           .echo_mix = 0.25f,
           .echo_ms = 420,
           .echo_feedback = 0.4f,
           .reverb_mix = 0.55f,
           .reverb_size = 0.92f}},
        {"stadium", "space", "teal", "stadium",
         V{.band_low_hz = 180,
           .band_high_hz = 7000,
           .comp = 0.6f,
           .echo_mix = 0.35f,
           .echo_ms = 190,
           .echo_feedback = 0.5f,
           .reverb_mix = 0.4f,
           .reverb_size = 0.85f}},
    };
}

std::vector<CleanProfile> builtin_clean_profiles() {
    using C = CleanParams;
    return {
        {"studio", C{.denoise = 0.9f,
                     .engine = CleanEngine::Ai,
                     .voice_gate = true,
                     .voice_gate_sensitivity = 0.5f,
                     .gate_db = -90,
                     .low_cut_hz = 85,
                     .body = 0.2f,
                     .clarity = 0.45f,
                     .leveler = 0.45f,
                     .preserve = 0.4f,
                     .warmth = 0.15f,
                     .deesser = 0.4f,
                     .eq = {0, 0, 0, 0, 0},
                     .gate_depth = 1.0f}},
        {"broadcast", C{.denoise = 0.9f,
                        .engine = CleanEngine::Ai,
                        .voice_gate = true,
                        .voice_gate_sensitivity = 0.45f,
                        .gate_db = -90,
                        .low_cut_hz = 75,
                        .body = 0.45f,
                        .clarity = 0.4f,
                        .leveler = 0.65f,
                        .preserve = 0.25f,
                        .warmth = 0.4f,
                        .deesser = 0.5f,
                        .eq = {1, -1, 0, 1, 0.5f},
                        .gate_depth = 1.0f}},
        {"natural", C{.denoise = 0.6f,
                      .engine = CleanEngine::Ai,
                      .voice_gate = false,
                      .voice_gate_sensitivity = 0.5f,
                      .gate_db = -90,
                      .low_cut_hz = 70,
                      .body = 0,
                      .clarity = 0.15f,
                      .leveler = 0.2f,
                      .preserve = 0.6f,
                      .warmth = 0,
                      .deesser = 0.2f,
                      .eq = {0, 0, 0, 0, 0},
                      .gate_depth = 0.5f}},
        {"light", C{.denoise = 0.85f,
                    .engine = CleanEngine::Light,
                    .voice_gate = true,
                    .voice_gate_sensitivity = 0.5f,
                    .gate_db = -90,
                    .low_cut_hz = 80,
                    .body = 0.2f,
                    .clarity = 0.35f,
                    .leveler = 0.35f,
                    .preserve = 0,
                    .warmth = 0.15f,
                    .deesser = 0.3f,
                    .eq = {0, 0, 0, 0, 0},
                    .gate_depth = 1.0f}},
    };
}

CleanParams recommended_clean_params() {
    auto profiles = builtin_clean_profiles();
    return profiles.empty() ? CleanParams{} : profiles.front().params;
}

bool is_neutral_voice(const CleanParams& p) {
    // Written as "all tests hold" so that a NaN (every comparison false) fails.
    bool eq_flat = true;
    for (float g : p.eq) eq_flat = eq_flat && g == 0.0f;
    return p.denoise <= 0 && !p.voice_gate && p.gate_db <= -89.9f && p.low_cut_hz <= 0 &&
           p.body <= 0 && p.clarity <= 0 && p.leveler <= 0 && p.warmth <= 0 && p.deesser <= 0 &&
           eq_flat;
}

base::Json voice_preset_to_json(const VoicePreset& p) {
    base::Json out = base::Json::object();
    out["id"] = std::string(p.id);
    out["group"] = std::string(p.group);
    out["tint"] = std::string(p.tint);
    out["glyph"] = std::string(p.glyph);
    put_voice_params_field(out, p.params);
    return out;
}

base::Json clean_profile_to_json(const CleanProfile& p) {
    base::Json out = base::Json::object();
    out["id"] = std::string(p.id);
    out["params"] = clean_params_to_json(p.params);
    return out;
}

}  // namespace tulmo::core
