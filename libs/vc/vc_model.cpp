/*
 * Assembles the network from a model file and runs its inference step. Each step levels the input,
 * feeds it to the phone encoder and the pitch estimator, folds the pitch estimate into the state,
 * builds one condition vector from phone, pitch, speaker and formant data, and lets the vocoder
 * turn that into sound before the gain is undone. What persists between steps lives in `VcModel`,
 * so steps must run in order on one model.
 */
#include "vc/vc_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tulmo::vc {
namespace {

constexpr std::uint64_t kContextValues = kSpeakerPositions * kSpeakerContextWidth;  // 49152
constexpr std::int32_t kMaxBin = 447;

// Casting NaN or an out-of-range float to an integer is undefined, hence the checks. The constant
// 2147483647.0f is really 2^31, so `>=` catches the first value that does not fit.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// 96 bins per octave from 55 Hz: bin 96 is 110 Hz, bin 192 is 220 Hz and bin 447 about 1387 Hz.
float bin_hz(std::int32_t b) { return 55.0f * std::exp2(static_cast<float>(b) / 96.0f); }

// Leaves the speaker and the voice controls alone. Old history values may stay, because only the
// first `bin_history_len` entries are read.
void reset_step_state(VcModel& m) {
    m.pitch_info.valid = false;
    m.mean_bin = 0.0f;
    m.log_energy = -1.5f;
    m.own_pitch_hz.reset();
    m.bin_history_len = 0;
    m.bin_history_pos = 0;
    m.level = InputLevelControl{};
}

}  // namespace

base::Result<VcModel> build_vc_model(std::string_view bytes) {
    const ModelWeights w = TULMO_TRY(parse_model_header(bytes));
    const Tensor* spk = TULMO_TRY(weight_tensor(w, "g.embed_speaker.weight"));
    // The speaker count is taken from this shape and then required of the other per-speaker
    // tables, so the shape must be known to have a first dimension.
    if (spk->shape.empty())
        return base::fail("g.embed_speaker.weight: şekil [], beklenen [S, 256]");
    const std::uint64_t s = spk->shape[0];
    if (s == 0) return base::fail("modelde ses yok");

    VcModel m;
    m.phone_encoder = TULMO_TRY(build_phone_encoder(w));
    m.pitch_estimator = TULMO_TRY(build_pitch_estimator(w));
    m.vocoder = TULMO_TRY(build_vocoder(w));
    m.embed_phone = TULMO_TRY(load_linear(w, "g.embed_phone", kPhoneWidth, kCondWidth, true));
    m.quantized_pitch_table =
        TULMO_TRY(weight_shaped(w, "g.embed_quantized_pitch.weight", {kPitchClasses, kCondWidth}));
    m.embed_pitch_features =
        TULMO_TRY(load_linear(w, "g.embed_pitch_features", 4, kCondWidth, true));
    m.speaker_table = TULMO_TRY(weight_shaped(w, "g.embed_speaker.weight", {s, kCondWidth}));
    m.formant_table =
        TULMO_TRY(weight_shaped(w, "g.embed_formant_shift.weight", {kFormantRows, kCondWidth}));
    m.speaker_contexts =
        TULMO_TRY(weight_shaped(w, "g.key_value_speaker_embedding.weight", {s, kContextValues}));
    m.codebooks = TULMO_TRY(weight_shaped(w, "g.vq.codebooks", {s, 512, 128}));
    m.metadata = w.metadata;

    // Buffers get their size here so that the step can write to them without allocating.
    m.input.assign(kStepSamples, 0.0f);
    m.cond.assign(kCondWidth, 0.0f);
    m.pitch_cond.assign(kCondWidth, 0.0f);
    m.phone_feature.assign(kPhoneWidth, 0.0f);
    m.pitch_shift = 0.0f;
    m.formant_shift = 0.0f;
    m.expressiveness = 1.0f;
    m.speaker_count = s;
    reset_step_state(m);
    // Must follow the vocoder, the contexts and `speaker_count`: with a count still at 0, index 0
    // would be refused.
    TULMO_CHECK(select_speaker(m, 0));
    return m;
}

// A bad index fails before anything changes, so the current voice stays. Otherwise both the table
// row and the prenet's context switch; voice 1 starts at value 49152.
base::Status select_speaker(VcModel& m, std::uint64_t index) {
    if (index >= m.speaker_count) return base::fail("ses yok: {}", index);
    m.speaker = index;
    set_speaker_context(
        m.vocoder.prenet,
        std::span<const float>(m.speaker_contexts).subspan(index * kContextValues, kContextValues),
        kSpeakerPositions);
    return {};
}

void reset_vc_model(VcModel& m) {
    reset_phone_encoder(m.phone_encoder);
    reset_pitch_estimator(m.pitch_estimator);
    reset_vocoder(m.vocoder);
    reset_step_state(m);
}

float input_level_update(InputLevelControl& c, std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    const double n = x.empty() ? 1.0 : static_cast<double>(x.size());
    // Mean power in dB: a constant 0.1 gives −20. The small addend holds silence at −120 instead
    // of minus infinity.
    const float e = static_cast<float>(10.0 * std::log10(sum / n + 1e-12));
    const float fc = c.floor_db > e ? 0.3f : 0.002f;  // the floor falls fast, rises slowly
    c.floor_db += (e - c.floor_db) * fc;
    c.speech = e > c.floor_db + 12.0f && e > -75.0f;
    // The first 200 speech steps adapt quickly; later the level rises faster than it falls. The
    // counter stops at its maximum, since wrapping to 0 would restart the quick phase.
    const std::uint32_t k = c.speech_steps;
    float rate = k < 200 ? 0.1f : 0.02f;
    if (c.speech) {
        if (c.speech_steps != std::numeric_limits<std::uint32_t>::max()) ++c.speech_steps;
        if (k < 200) {
            c.level_db += (e - c.level_db) * 0.1f;
        } else {
            c.level_db += (e - c.level_db) * (e > c.level_db ? 0.05f : 0.01f);
        }
    }
    // Aims for −24 dB: a level of −40 asks for +16, and −60 for the limit of +30. From the initial
    // state, a step at −30 dB moves the level to −24.6 and the gain to 0.06 dB. The gain moves
    // even without speech.
    const float target = std::clamp(-24.0f - c.level_db, -12.0f, 30.0f);
    c.gain_db += (target - c.gain_db) * rate;
    return std::pow(10.0f, c.gain_db / 20.0f);
}

// `own_pitch_hz` is set only for a voiced step during speech, whereas `pitch_info` keeps its last
// value when no new pitch arrives.
void take_pitch_estimate(VcModel& m, const PitchEstimate& p) {
    m.own_pitch_hz.reset();
    if (p.has_pitch) {
        auto b = static_cast<std::int32_t>(p.bin);
        if (p.unvoiced < 0.5f && m.level.speech) {
            // The bin is stored before octave correction, so corrections never feed back into the
            // median.
            m.bin_history[m.bin_history_pos] = static_cast<std::int16_t>(b);
            m.bin_history_pos = (m.bin_history_pos + 1) % kBinHistory;
            m.bin_history_len = std::min<std::uint64_t>(m.bin_history_len + 1, kBinHistory);
            if (m.bin_history_len >= 30) {
                const std::size_t len = m.bin_history_len;
                // Sorting works on a copy because the ring must keep its order for the oldest
                // entry to be overwritten next.
                std::copy_n(m.bin_history.begin(), len, m.sort_scratch.begin());
                std::sort(m.sort_scratch.begin(), m.sort_scratch.begin() + len);
                const std::int32_t median = m.sort_scratch[len / 2];
                // A jump of more than 72 bins from the median counts as an octave error. With a
                // median of 200, bin 290 becomes 194 and bin 110 becomes 206. The other conditions
                // keep the result within 1 to 447.
                if (b >= 97 && b - median > 72) {
                    b -= 96;
                } else if (median - b >= 73 && b + 96 < 448) {
                    b += 96;
                }
            }
            m.own_pitch_hz = bin_hz(b);
        }
        m.pitch_info = {true, b, p.unvoiced, p.ratio_below, p.ratio_above};
    }
    if (p.has_value) m.log_energy = p.log_energy;
}

float condition_step(VcModel& m) {
    // Until a first pitch arrives, the step uses bin 1 and a fully unvoiced feature.
    std::int32_t b = 1;
    float features[4] = {m.log_energy, 1.0f, 0.0f, 0.0f};
    if (m.pitch_info.valid) {
        b = m.pitch_info.bin;
        features[1] = m.pitch_info.unvoiced;
        features[2] = m.pitch_info.ratio_below;
        features[3] = m.pitch_info.ratio_above;
        if (!(m.pitch_info.unvoiced > 0.5f)) {
            const float bf = static_cast<float>(b);
            // A mean of 0 means not yet set, so the first voiced bin is taken whole; after that it
            // moves 0.5 % per step.
            m.mean_bin = m.mean_bin <= 0.0f ? bf : m.mean_bin + (bf - m.mean_bin) * 0.005f;
            if (std::fabs(m.expressiveness - 1.0f) >= 0.001f) {
                // Stretches the distance from the running mean: with expressiveness 2, a mean of
                // 200.05 and bin 210, the result is 219.95, rounded to 220.
                const float v = m.expressiveness * (bf - m.mean_bin) + m.mean_bin;
                b = std::isnan(v) ? 1 : saturate_i32(std::round(v));
                b = std::clamp(b, 1, kMaxBin);
            }
        }
    }
    // Eight bins make a semitone, so +12 shifts by 96 bins, one octave. The sum is taken in 64
    // bits because a saturated shift could overflow 32.
    const std::int32_t s = saturate_i32(std::nearbyint(m.pitch_shift * 8.0f));
    const std::int32_t big_b =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(b) + s, 1, kMaxBin));
    // Clamped although the chain clamps formant_shift: a row beyond 8 would
    // read outside the table.
    const float fr = std::nearbyint((m.formant_shift + 2.0f) * 2.0f);
    // Rows are half steps: −2 picks row 0, 0 picks row 4 and +2 picks row 8. NaN is caught before
    // the cast, which would be undefined for it.
    const std::size_t f =
        (std::isnan(fr) || fr < 0.0f)
            ? 0
            : std::min<std::size_t>(static_cast<std::size_t>(std::min(fr, 8.0f)), kFormantRows - 1);

    linear_forward(m.embed_phone, m.phone_feature, m.cond);
    linear_forward(m.embed_pitch_features, std::span<const float>(features, 4), m.pitch_cond);
    const float* q = m.quantized_pitch_table.data() + static_cast<std::size_t>(big_b) * kCondWidth;
    const float* sp = m.speaker_table.data() + m.speaker * kCondWidth;
    const float* fo = m.formant_table.data() + f * kCondWidth;
    for (std::size_t i = 0; i < kCondWidth; ++i) {
        // `cond` enters holding the projected phone feature and is overwritten in place. The
        // brackets fix the order of additions, on which float rounding depends.
        const float h = (((m.cond[i] + q[i]) + m.pitch_cond[i]) + sp[i]) + fo[i];
        m.cond[i] = silu(h);
    }
    return bin_hz(big_b);
}

void vc_infer_step(VcModel& m, std::span<const float> input, std::span<float> output) {
    const float g = input_level_update(m.level, input);
    // Samples beyond the step length still count towards the level but go no further.
    const std::size_t used = std::min<std::size_t>(input.size(), kStepSamples);
    for (std::size_t i = 0; i < used; ++i) m.input[i] = std::clamp(input[i] * g, -1.0f, 1.0f);
    const bool phone_ready = phone_encoder_step(m.phone_encoder, m.input);
    const PitchEstimate p = estimate_pitch(m.pitch_estimator, m.input);
    take_pitch_estimate(m, p);
    // Checked only after the pitch estimator has run, so pitch and level state advance even while
    // the phone encoder has no output yet.
    if (!phone_ready) {
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    float sq = 0.0f;
    for (float v : m.phone_encoder.output) sq += v * v;
    // Scales the feature to a root mean square of about 1: outputs all at 2 become 1. The small
    // addend prevents a division by zero.
    const float norm = std::sqrt(sq / static_cast<float>(kPhoneWidth) + 1.1920929e-7f);
    for (std::size_t i = 0; i < kPhoneWidth; ++i)
        m.phone_feature[i] = m.phone_encoder.output[i] / norm;
    const float f0 = condition_step(m);
    if (!vocoder_synthesize(m.vocoder, m.cond, f0, output))
        std::fill(output.begin(), output.end(), 0.0f);
    // Undoes the input gain so the output follows the speaker's original loudness; a gain of 2
    // halves the samples.
    const float inv = 1.0f / g;
    if (inv != 1.0f)
        for (float& v : output) v *= inv;
}

}  // namespace tulmo::vc
