#include "audio/voicefx/presets.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "audio/voicefx/clamp.h"
#include "protocol/results_voice.h"

namespace tulmo::core {
namespace {

TEST(VoicePresets, TablesInTheirOrder) {
    auto presets = builtin_voice_presets();
    ASSERT_EQ(presets.size(), 22u);
    EXPECT_EQ(presets.front().id, "radio_host");
    EXPECT_EQ(presets.back().id, "stadium");
    std::set<std::string_view> ids;
    for (const auto& p : presets) {
        ids.insert(p.id);
        EXPECT_EQ(p.params.dry, 0.0f) << p.id;
        // Every preset is already inside the enforced ranges.
        EXPECT_EQ(sanitize_voice_params(p.params), p.params) << p.id;
    }
    EXPECT_EQ(ids.size(), 22u);
    const VoicePreset& robot = presets[9];
    EXPECT_EQ(robot.id, "robot");
    EXPECT_EQ(robot.tint, "slate");
    EXPECT_EQ(robot.params.robot_hz, 115.0f);
    EXPECT_EQ(robot.params.vocoder_hz, 110.0f);  // untouched default
    EXPECT_EQ(robot.params.eq, (EqGains{0, 0, 2, 2, 0}));

    auto profiles = builtin_clean_profiles();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles[1].id, "broadcast");
    EXPECT_EQ(profiles[3].params.engine, CleanEngine::Light);
    EXPECT_EQ(profiles[2].params.gate_depth, 0.5f);
    for (const auto& p : profiles) EXPECT_EQ(clamp_clean_params(p.params), p.params) << p.id;

    CleanParams rec = recommended_clean_params();
    EXPECT_EQ(rec, profiles[0].params);
    std::string text;
    base::JsonWriter w(text);
    write_clean_params(w, rec);
    EXPECT_EQ(text,
              R"({"denoise":0.9,"engine":"ai","voice_gate":true,"voice_gate_sensitivity":0.5,)"
              R"("gate_db":-90.0,"low_cut_hz":85.0,"body":0.2,"clarity":0.45,"leveler":0.45,)"
              R"("preserve":0.4,"warmth":0.15,"deesser":0.4,"eq":[0.0,0.0,0.0,0.0,0.0],)"
              R"("gate_depth":1.0})");
    std::string value = base::json_to_text(clean_params_to_json(rec));
    EXPECT_TRUE(value.starts_with(R"({"body":)")) << value;
    EXPECT_NE(value.find(R"("denoise":0.8999999761581421)"), std::string::npos);

    base::Json preset = voice_preset_to_json(presets[0]);
    EXPECT_EQ(preset["id"], "radio_host");
    EXPECT_EQ(preset["group"], "clean");
    EXPECT_EQ(preset["params"].size(), 35u);
    EXPECT_EQ(clean_profile_to_json(profiles[0])["params"].size(), 14u);
}

TEST(VoicePresets, NeutralTest) {
    CleanParams n;
    EXPECT_TRUE(is_neutral_voice(n));
    for (auto change :
         {+[](CleanParams& p) { p.preserve = 1; }, +[](CleanParams& p) { p.gate_db = -89.95f; },
          +[](CleanParams& p) { p.gate_depth = 0.2f; },
          +[](CleanParams& p) { p.voice_gate_sensitivity = 1; },
          +[](CleanParams& p) { p.engine = CleanEngine::Light; }}) {
        CleanParams p;
        change(p);
        EXPECT_TRUE(is_neutral_voice(p));
    }
    for (auto change :
         {+[](CleanParams& p) { p.gate_db = -89; }, +[](CleanParams& p) { p.eq[2] = 0.1f; },
          +[](CleanParams& p) { p.denoise = NAN; }, +[](CleanParams& p) { p.voice_gate = true; },
          +[](CleanParams& p) { p.low_cut_hz = 30; }}) {
        CleanParams p;
        change(p);
        EXPECT_FALSE(is_neutral_voice(p));
    }
    EXPECT_FALSE(is_neutral_voice(recommended_clean_params()));
}

TEST(VoiceClamps, CleanParams) {
    CleanParams p;
    p.denoise = 7;
    p.gate_db = 0;
    p.low_cut_hz = 10;
    p.eq = {20, -20, NAN, INFINITY, 3};
    p.gate_depth = NAN;
    p.voice_gate_sensitivity = NAN;
    p.body = -INFINITY;
    CleanParams c = clamp_clean_params(p);
    EXPECT_EQ(c.denoise, 1);
    EXPECT_EQ(c.gate_db, -10);
    EXPECT_EQ(c.low_cut_hz, 30);
    EXPECT_EQ(c.eq, (EqGains{12, -12, 0, 0, 3}));
    EXPECT_EQ(c.gate_depth, 1);
    EXPECT_EQ(c.voice_gate_sensitivity, 0.5f);
    EXPECT_EQ(c.body, 0);
    for (float cut : {0.0f, -5.0f, NAN, INFINITY}) {
        p.low_cut_hz = cut;
        EXPECT_EQ(clamp_clean_params(p).low_cut_hz, 0);
    }
    p.low_cut_hz = 1000;
    EXPECT_EQ(clamp_clean_params(p).low_cut_hz, 400);
    p.gate_db = NAN;
    EXPECT_EQ(clamp_clean_params(p).gate_db, -90);
}

TEST(VoiceClamps, VoiceParamsAndAiSettings) {
    VoiceParams p;
    p.pitch = 30;
    p.robot_hz = 10;
    p.echo_ms = NAN;
    p.echo_feedback = 1;
    p.output_db = -40;
    p.crush_bits = -3;
    p.crush_rate = 1;
    p.band_high_hz = 100;
    p.pitch_target_hz = 20;
    p.band_low_hz = INFINITY;
    p.tremolo_hz = -INFINITY;
    p.eq = {13, NAN, 0, 0, -13};
    VoiceParams c = sanitize_voice_params(p);
    EXPECT_EQ(c.pitch, 12);
    EXPECT_EQ(c.robot_hz, 40);
    EXPECT_EQ(c.echo_ms, 260);
    EXPECT_EQ(c.echo_feedback, 0.9f);
    EXPECT_EQ(c.output_db, -24);
    EXPECT_EQ(c.crush_bits, 0);
    EXPECT_EQ(c.crush_rate, 1000);
    EXPECT_EQ(c.band_high_hz, 800);
    EXPECT_EQ(c.pitch_target_hz, 50);
    EXPECT_EQ(c.band_low_hz, 0);
    EXPECT_EQ(c.tremolo_hz, 6);
    EXPECT_EQ(c.eq, (EqGains{12, 0, 0, 0, -12}));
    p.crush_bits = 1;
    EXPECT_EQ(clamp_voice_params(p).crush_bits, 2);

    AiVoiceSettings a{30.0f, -5, 0.1f};
    EXPECT_EQ(clamp_ai_voice_settings(a), (AiVoiceSettings{24.0f, -2, 0.5f}));
    a = {NAN, NAN, INFINITY};
    EXPECT_EQ(clamp_ai_voice_settings(a), (AiVoiceSettings{std::nullopt, 0, 1}));
    a = {std::nullopt, 1, 5};
    EXPECT_EQ(clamp_ai_voice_settings(a), (AiVoiceSettings{std::nullopt, 1, 2}));
}

}  // namespace
}  // namespace tulmo::core
