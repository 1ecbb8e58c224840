/*
 * Checks how a generated model file is assembled into a VcModel, and how the separate parts of one
 * inference step behave. The refusal cases change one property of the generated model and compare
 * the full error text. The step tests drive input_level_update, take_pitch_estimate and
 * condition_step directly and recompute the expected numbers from the state held before the call.
 * The conditioning tests depend on call order: an estimate is taken first, and condition_step then
 * turns the stored estimate into a frequency and a conditioning vector.
 */
#include "vc/vc_model.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vc/testing/model_gen.h"
#include "vc/testing/shared_model.h"

namespace tulmo::vc {
namespace {

using testing::ModelGenOptions;

// Mutations of one generated model (generating is the slow part).
std::string assembly_error(const ModelGenOptions& o) {
    // Generated once and then copied for each case. Only a changed attention_width leads to fresh
    // tensors; other options must take effect through apply_model_options or model_file_bytes, or
    // they are ignored here.
    static const auto base = testing::model_tensors(ModelGenOptions{});
    auto tensors =
        o.attention_width == ModelGenOptions{}.attention_width ? base : testing::model_tensors(o);
    testing::apply_model_options(tensors, o);
    auto m = build_vc_model(testing::model_file_bytes(std::move(tensors), o));
    return m ? std::string("ok") : m.error().text();
}

ModelGenOptions misshaped(std::string name, Shape to) {
    ModelGenOptions o;
    o.misshape = std::move(name);
    o.misshape_to = std::move(to);
    return o;
}

ModelGenOptions unit(std::string name, float v) {
    ModelGenOptions o;
    o.unit_name = std::move(name);
    o.unit_value = v;
    return o;
}

TEST(VcModelAssembly, Refusals) {
    const std::string prenet0 = "g.vocoder.prenet.convnext.0.mha.";
    ModelGenOptions no_codebooks;
    no_codebooks.omit = "g.vq.codebooks";
    ModelGenOptions wide;
    // 1028 is 4 × 257, so it passes the multiple-of-4 rule and is refused for the upper bound of
    // 768 alone.
    wide.attention_width = 1028;  // above max(512, 3 × 256)
    struct Case {
        ModelGenOptions o;
        // The complete error text, or "ok" when the model must build. For embed_phone only the
        // element count decides: 128 × 255 is refused, while 256 × 128 and a flat 32768 both pass.
        // The unit values accept a deviation of 0.0005 and refuse 0.001.
        std::string want;
    } cases[] = {
        {misshaped("g.embed_speaker.weight", {0, 256}), "modelde ses yok"},
        {misshaped("g.embed_speaker.weight", {}),
         "g.embed_speaker.weight: şekil [], beklenen [S, 256]"},
        {no_codebooks, "modelde yok: g.vq.codebooks"},
        {misshaped("pe.feature_extractor.conv0.weight", {16, 1, 9}),
         "pe.feature_extractor.conv0.weight: şekil [16, 1, 9], beklenen [16, 1, 10]"},
        {misshaped("g.embed_phone.weight", {128, 255}), "g.embed_phone: [128, 255] ≠ 256×128"},
        {misshaped("g.embed_phone.weight", {256, 128}), "ok"},
        {misshaped("g.embed_phone.weight", {32768}), "ok"},
        {unit("pe.backbone.convnext.0.gamma", 1.001f),
         "pe.backbone.convnext.0.gamma 1 değil: model birleştirilmeden dışa aktarılmış"},
        {unit("pe.backbone.convnext.0.gamma", 1.0005f), "ok"},
        {unit("g.vocoder.ir_scale", 1.0005f), "ok"},
        {unit("g.vocoder.ir_scale", 1.002f),
         "g.vocoder.ir_scale 1 değil: model birleştirilmeden dışa aktarılmış"},
        {unit("g.vocoder.ir_scale", 0.998f),
         "g.vocoder.ir_scale 1 değil: model birleştirilmeden dışa aktarılmış"},
        {misshaped(prenet0 + "kv_projection.weight", {256, 200}),
         prenet0 + "kv_projection.weight: konum başına 200 değer istiyor, ses bağlamında 128 var"},
        {misshaped(prenet0 + "kv_projection.weight", {256}),
         prenet0 + "kv_projection.weight: şekil [256], en az 2 boyut gerekli"},
        {misshaped(prenet0 + "q_projection.weight", {}),
         prenet0 + "q_projection.weight: şekil [], en az 1 boyut gerekli"},
        {wide, prenet0 + "q_projection.weight: dikkat genişliği 1028 kullanılamaz (4'ün katı, en "
                         "çok 768)"},
    };
    for (const auto& c : cases) EXPECT_EQ(assembly_error(c.o), c.want) << c.want;
}

TEST(VcModelAssembly, SpeakersAndReset) {
    VcModel m = testing::shared_model();
    EXPECT_EQ(m.speaker_count, 2u);
    EXPECT_EQ(m.metadata.at("speakers"), "2");
    ASSERT_TRUE(select_speaker(m, 1));
    // Kept to show below that a refused selection leaves the attention keys of speaker 1 in place.
    const auto keys = m.vocoder.prenet.blocks[0].speaker_attention->keys;
    EXPECT_EQ(keys.size(), 384u * 128u);
    // With two speakers the valid indices are 0 and 1, so 2 is the first one out of range.
    auto bad = select_speaker(m, 2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "ses yok: 2");
    EXPECT_EQ(m.speaker, 1u);
    EXPECT_EQ(m.vocoder.prenet.blocks[0].speaker_attention->keys, keys);
    m.pitch_shift = 3.0f;
    m.formant_shift = -1.0f;
    m.expressiveness = 1.5f;
    std::vector<float> in(160, 0.1f), out(240);
    // Five steps give the model running state, so the checks after the reset are not met merely by
    // a fresh model.
    for (int i = 0; i < 5; ++i) vc_infer_step(m, in, out);
    reset_vc_model(m);
    // A reset keeps what the user chose (speaker, shifts, expressiveness) and drops what the
    // signal produced (pitch estimate, input gain).
    EXPECT_EQ(m.speaker, 1u);
    EXPECT_EQ(m.pitch_shift, 3.0f);
    EXPECT_EQ(m.formant_shift, -1.0f);
    EXPECT_EQ(m.expressiveness, 1.5f);
    EXPECT_FALSE(m.pitch_info.valid);
    EXPECT_EQ(m.level.gain_db, 0.0f);
    // The first step after a reset is silent.
    vc_infer_step(m, in, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

// ---- the step's parts ---------------------------------------------------

TEST(VcStep, InputLevelControl) {
    InputLevelControl c;
    std::vector<float> silence(160, 0.0f);
    input_level_update(c, silence);
    EXPECT_FALSE(c.speech);
    // The floor moves 30 % of the way from -70 to -120 dB, which gives -85. The speech level stays
    // at -24 because silence does not count as speech.
    EXPECT_NEAR(c.floor_db, -70.0f + (-120.0f + 70.0f) * 0.3f, 1e-4);
    EXPECT_EQ(c.level_db, -24.0f);

    // The two levels reach both ends of the gain range: -60 dB asks for +36 and is held at +30, -6
    // dB asks for -18 and is held at -12.
    for (float level_db : {-60.0f, -6.0f}) {
        InputLevelControl s;
        // A floor this low makes even the -60 dB tone count as speech, which the loop asserts at
        // each step.
        s.floor_db = -100.0f;
        // A sine's RMS is its amplitude divided by √2, so the factor makes level_db the RMS level.
        // The period of 16 samples fits ten times into a step, so no partial cycle disturbs it.
        const float amp = std::pow(10.0f, level_db / 20.0f) * std::sqrt(2.0f);
        std::vector<float> x(160);
        for (int i = 0; i < 160; ++i) x[i] = amp * std::sin(2 * 3.14159265f * i / 16.0f);
        const float limit = level_db < -30 ? 30.0f : -12.0f;
        float prev_gap = 0.0f;
        for (int step = 0; step < 400; ++step) {
            // The state is read before the update because the expected values are built from the
            // old gain, level and step count.
            const float g_before = s.gain_db;
            const float l_before = s.level_db;
            const std::uint32_t k = s.speech_steps;
            input_level_update(s, x);
            ASSERT_TRUE(s.speech) << step;
            // The first 200 speech steps adapt at 0.1 per step, later ones at 0.02.
            const float rate = k < 200 ? 0.1f : 0.02f;
            const float level_rate = k < 200 ? 0.1f : 0.0f;
            if (k < 200) {
                EXPECT_NEAR(s.level_db, l_before + (level_db - l_before) * level_rate, 0.01);
            }
            // Uses the level after the update: the level moves first and the gain then follows the
            // new target.
            const float target = std::clamp(-24.0f - s.level_db, -12.0f, 30.0f);
            EXPECT_NEAR(s.gain_db, g_before + (target - g_before) * rate, 1e-3) << step;
            prev_gap = std::fabs(s.gain_db - limit);
        }
        EXPECT_LT(prev_gap, 0.05f) << level_db;
    }
}

class VcStepConditioning : public ::testing::Test {
  protected:
    void SetUp() override {
        m = testing::shared_model();
        // take_pitch_estimate sets own_pitch_hz only while speech is flagged, so the tests start
        // with the flag on.
        m.level.speech = true;
    }
    PitchEstimate voiced(std::uint32_t bin, float unvoiced = 0.1f) {
        PitchEstimate p;
        p.has_value = true;
        p.log_energy = 0.3f;
        p.has_pitch = true;
        p.bin = bin;
        p.unvoiced = unvoiced;
        p.ratio_below = 0.2f;
        p.ratio_above = 0.1f;
        return p;
    }
    VcModel m;
};

TEST_F(VcStepConditioning, OctaveCorrectionAndOwnPitch) {
    // Fills the history with bins 198 to 202, against which the next estimate is judged.
    for (int i = 0; i < 29; ++i) take_pitch_estimate(m, voiced(198 + (i % 5)));
    take_pitch_estimate(m, voiced(300));
    // An octave is 96 bins, so the outlier at 300 is folded down to 300 - 96 = 204. The history
    // below still stores the raw 300.
    EXPECT_EQ(m.pitch_info.bin, 204);
    ASSERT_TRUE(m.own_pitch_hz);
    EXPECT_FLOAT_EQ(*m.own_pitch_hz, 55.0f * std::exp2(204.0f / 96.0f));
    EXPECT_EQ(m.bin_history[29], 300);
    EXPECT_EQ(m.bin_history_len, 30u);

    // unvoiced exactly 0.5: not in the history, no own pitch, still voiced below.
    take_pitch_estimate(m, voiced(210, 0.5f));
    EXPECT_EQ(m.bin_history_len, 30u);
    EXPECT_FALSE(m.own_pitch_hz);
    // A mean of zero means "not set yet": condition_step then takes the current bin as the mean
    // instead of averaging towards it.
    m.mean_bin = 0.0f;
    condition_step(m);
    EXPECT_EQ(m.mean_bin, 210.0f);

    m.level.speech = false;
    take_pitch_estimate(m, voiced(220));
    EXPECT_FALSE(m.own_pitch_hz);
    // Without speech the estimate is still stored; only the speaker's own pitch is withheld.
    EXPECT_EQ(m.pitch_info.bin, 220);
}

TEST_F(VcStepConditioning, PitchShiftExpressivenessAndFormantRow) {
    // Default before any pitch frame: step 1 shifted.
    m.pitch_shift = 12.0f;
    // One semitone is 8 bins, so 12 semitones move the default bin 1 to 97.
    EXPECT_FLOAT_EQ(condition_step(m), 55.0f * std::exp2(97.0f / 96.0f));
    take_pitch_estimate(m, voiced(400));
    // 400 + 96 would be 496, which is held at the last of the 448 bins, 447.
    EXPECT_FLOAT_EQ(condition_step(m), 55.0f * std::exp2(447.0f / 96.0f));
    // Half a bin down: 199.5 must come out as bin 200, not 199.
    m.pitch_shift = -0.0625f;
    take_pitch_estimate(m, voiced(200));
    m.mean_bin = 0.0f;
    EXPECT_FLOAT_EQ(condition_step(m), 55.0f * std::exp2(200.0f / 96.0f));

    m.pitch_shift = 0.0f;
    m.expressiveness = 2.0f;
    m.mean_bin = 188.0f / 0.995f - 0.0f;  // after the update the mean sits 12 below 200…
    // The mean is updated as 0.995 × mean + 0.005 × bin before it is used. Solving that for the
    // old mean makes it land on 188 with bin 200.
    m.mean_bin = (188.0f - 200.0f * 0.005f) / 0.995f;
    const float f = condition_step(m);
    EXPECT_NEAR(m.mean_bin, 188.0f, 1e-3);
    // Expressiveness scales the distance from the mean: 188 + 2 × (200 - 188) = 212.
    EXPECT_FLOAT_EQ(f, 55.0f * std::exp2(212.0f / 96.0f));

    // Formant rows: the conditioning equals the sum with the expected row.
    m.expressiveness = 1.0f;
    // Rows are half a semitone apart with row 4 neutral. A shift of 0.25 lies between rows 4 and 5
    // and takes 4; shifts beyond ±2 take the end rows.
    for (auto [shift, row] :
         {std::pair{-2.0f, 0}, {0.0f, 4}, {2.0f, 8}, {0.25f, 4}, {7.0f, 8}, {-9.0f, 0}}) {
        m.formant_shift = shift;
        condition_step(m);
        const auto got = m.cond;
        VcModel& r = m;
        std::vector<float> base(256), pc(256);
        linear_forward(r.embed_phone, r.phone_feature, base);
        const float feats[4] = {r.log_energy, r.pitch_info.unvoiced, r.pitch_info.ratio_below,
                                r.pitch_info.ratio_above};
        linear_forward(r.embed_pitch_features, std::span<const float>(feats, 4), pc);
        const std::size_t b = static_cast<std::size_t>(r.pitch_info.bin);
        for (int i = 0; i < 256; i += 37) {
            // The brackets fix the order of the float additions, since another order can round
            // differently.
            const float h = (((base[i] + r.quantized_pitch_table[b * 256 + i]) + pc[i]) +
                             r.speaker_table[r.speaker * 256 + i]) +
                            r.formant_table[row * 256 + i];
            EXPECT_FLOAT_EQ(got[i], silu(h)) << shift;
        }
    }
}

}  // namespace
}  // namespace tulmo::vc
