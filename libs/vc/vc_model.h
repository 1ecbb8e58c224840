#pragma once

// The whole conversion network of one model file (phone encoder, pitch
// estimator, vocoder and the conditioning tables that join them) and its
// 10 ms inference step: 160 samples at 16 kHz in, 240 at 24 kHz out, in the
// selected speaker's voice.
//
// `build_vc_model` runs on the AI voice thread. The step, `select_speaker`,
// `reset_vc_model` and the control fields belong to the thread that owns the
// model afterwards (the microphone thread); only `select_speaker` allocates.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "vc/phone_encoder.h"
#include "vc/pitch_estimator.h"
#include "vc/tensor_ops.h"
#include "vc/vocoder.h"

namespace tulmo::vc {

class VcModel;
namespace testing {
VcModel copy_vc_model(const VcModel& m);
}

inline constexpr std::size_t kCondWidth = 256;
inline constexpr std::size_t kFormantRows = 9;
inline constexpr std::size_t kBinHistory = 200;
inline constexpr std::size_t kModelOutput = 240;

struct PitchInfo {
    bool valid = false;
    std::int32_t bin = 0;
    float unvoiced = 0.0f;
    float ratio_below = 0.0f;
    float ratio_above = 0.0f;
};

struct InputLevelControl {
    float level_db = -24.0f;
    float floor_db = -70.0f;
    float gain_db = 0.0f;
    std::uint32_t speech_steps = 0;
    bool speech = false;
};

class VcModel {
  public:
    VcModel() = default;
    VcModel(VcModel&&) = default;
    VcModel& operator=(VcModel&&) = default;

    PhoneEncoder phone_encoder;
    PitchEstimator pitch_estimator;
    SourceFilterVocoder vocoder;

    Linear embed_phone;
    std::vector<float> quantized_pitch_table;  // 448 × 256
    Linear embed_pitch_features;
    std::vector<float> speaker_table;     // S × 256
    std::vector<float> formant_table;     // 9 × 256
    std::vector<float> speaker_contexts;  // S × 49152
    std::vector<float> codebooks;         // S × 512 × 128

    std::map<std::string, std::string> metadata;

    std::uint64_t speaker_count = 0;
    std::uint64_t speaker = 0;
    // Written by the voice chain between steps, already clamped.
    float pitch_shift = 0.0f;     // semitones, −24 … +24
    float formant_shift = 0.0f;   // −2 … +2
    float expressiveness = 1.0f;  // 0.5 … 2

    // Step state.
    std::vector<float> input;  // 160
    PitchInfo pitch_info;
    float log_energy = -1.5f;
    float mean_bin = 0.0f;
    std::array<std::int16_t, kBinHistory> bin_history{};
    std::uint64_t bin_history_len = 0;
    std::uint64_t bin_history_pos = 0;
    std::array<std::int16_t, kBinHistory> sort_scratch{};
    std::optional<float> own_pitch_hz;
    InputLevelControl level;
    std::vector<float> cond, pitch_cond, phone_feature;

  private:
    // Copies are test support only (a copy shares the FFT plans).
    VcModel(const VcModel&) = default;
    friend VcModel testing::copy_vc_model(const VcModel& m);
};

base::Result<VcModel> build_vc_model(std::string_view bytes);
base::Status select_speaker(VcModel& m, std::uint64_t index);
void reset_vc_model(VcModel& m);

// One model step: n input samples (160 are used), m output samples (240).
void vc_infer_step(VcModel& m, std::span<const float> input, std::span<float> output);

// The parts of the step, each testable on its own.
// Measures the samples, updates the control and returns the linear gain.
float input_level_update(InputLevelControl& c, std::span<const float> x);
// Records a pitch estimate: history, octave correction, own pitch, pitch info.
void take_pitch_estimate(VcModel& m, const PitchEstimate& p);
// Builds `cond` from `phone_feature` (already scaled) and the pitch state;
// returns f0 in Hz.
float condition_step(VcModel& m);

}  // namespace tulmo::vc
