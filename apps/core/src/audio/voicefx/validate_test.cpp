#include "audio/voicefx/validate.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

CustomVoice voice(std::string id, std::string name = "Ses") {
    return {std::move(id), std::move(name), "teal", "robot", VoiceParams{}};
}

CustomCleanProfile profile(std::string id, std::string name = "Profil") {
    return {std::move(id), std::move(name), CleanParams{}};
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(VoiceIds, AiIndexAndKnownIds) {
    EXPECT_EQ(parse_ai_voice_index("ai:255"), 255);
    EXPECT_EQ(parse_ai_voice_index("ai:+7"), 7);
    EXPECT_EQ(parse_ai_voice_index("ai:007"), 7);
    EXPECT_EQ(parse_ai_voice_index("ai:" + std::string(40, '0') + "3"), 3);
    for (const char* bad : {"ai:", "ai:+", "ai:256", "ai:-3", "AI:7", "ai:7x", "ai: 7", "ai:++7",
                            "ai:99999999999999999999999", "7"})
        EXPECT_FALSE(parse_ai_voice_index(bad)) << bad;

    VoiceSettings v;
    v.custom = {voice("abc")};
    EXPECT_TRUE(is_known_voice_id(v, "builtin:robot"));
    EXPECT_TRUE(is_known_voice_id(v, "custom:abc"));
    EXPECT_TRUE(is_known_voice_id(v, "ai:3"));
    for (const char* bad : {"builtin:", "custom:", "builtin:nosuch", "builtin:Robot", "custom:ABC",
                            "robot", "Builtin:robot", ""})
        EXPECT_FALSE(voice_effect_exists(v, bad)) << bad;
}

TEST(VoiceIds, LookupPrefersOverrides) {
    VoiceSettings v;
    VoiceParams mine;
    mine.pitch = 5;
    v.overrides["robot"] = mine;
    v.custom = {voice("c1")};
    v.custom[0].params.formant = 2;
    EXPECT_EQ(lookup_voice_params(v, "builtin:robot"), mine);
    EXPECT_EQ(lookup_voice_params(v, "builtin:deep")->pitch, -3);
    EXPECT_EQ(lookup_voice_params(v, "custom:c1")->formant, 2);
    EXPECT_FALSE(lookup_voice_params(v, "custom:c2"));
    EXPECT_FALSE(lookup_voice_params(v, "builtin:nosuch"));
    EXPECT_FALSE(lookup_voice_params(v, "ai:3"));
    EXPECT_FALSE(voice_effect_params(v, std::nullopt));
}

TEST(ValidateVoiceSettings, Refusals) {
    struct Case {
        const char* what;
        std::function<void(VoiceSettings&)> setup;
        const char* error;
    };
    const Case cases[] = {
        {"65 voices, bad names unlooked at",
         [](VoiceSettings& v) { v.custom.assign(65, voice("", "")); }, "en fazla 64 kayıtlı ses"},
        {"spaces only", [](VoiceSettings& v) { v.custom = {voice("a", " \t\u00a0\u3000 ")}; },
         "ses adı 1–40 karakter olmalı"},
        {"empty name", [](VoiceSettings& v) { v.custom = {voice("a", "")}; },
         "ses adı 1–40 karakter olmalı"},
        {"41 characters", [](VoiceSettings& v) { v.custom = {voice("a", repeat("ş", 41))}; },
         "ses adı 1–40 karakter olmalı"},
        {"underscore", [](VoiceSettings& v) { v.custom = {voice("a_1")}; }, "geçersiz ses kimliği"},
        {"hyphen", [](VoiceSettings& v) { v.custom = {voice("a-1")}; }, "geçersiz ses kimliği"},
        {"empty id", [](VoiceSettings& v) { v.custom = {voice("")}; }, "geçersiz ses kimliği"},
        {"25 bytes", [](VoiceSettings& v) { v.custom = {voice(std::string(25, 'a'))}; },
         "geçersiz ses kimliği"},
        {"non-ASCII letter", [](VoiceSettings& v) { v.custom = {voice("çay")}; },
         "geçersiz ses kimliği"},
        {"repeated id",
         [](VoiceSettings& v) {
             v.custom = {voice("a1"), voice("b"), voice("a1")};
         },
         "geçersiz ses kimliği"},
        {"33 profiles", [](VoiceSettings& v) { v.clean_profiles.assign(33, profile("p")); },
         "en fazla 32 mikrofon profili"},
        {"profile name",
         [](VoiceSettings& v) { v.clean_profiles = {profile("p", std::string(41, 'x'))}; },
         "profil adı 1–40 karakter olmalı"},
        {"repeated profile",
         [](VoiceSettings& v) {
             v.clean_profiles = {profile("p"), profile("p")};
         },
         "geçersiz profil kimliği"},
        // Saved voices are checked before the profile count.
        {"voices first",
         [](VoiceSettings& v) {
             v.custom = {voice("a_")};
             v.clean_profiles.assign(33, profile("p"));
         },
         "geçersiz ses kimliği"},
    };
    for (const auto& c : cases) {
        VoiceSettings v;
        c.setup(v);
        auto r = validate_voice_settings(v);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
}

TEST(ValidateVoiceSettings, Corrections) {
    VoiceSettings v;
    v.custom.assign(64, voice("x"));
    for (int i = 0; i < 64; ++i) v.custom[i].id = "v" + std::to_string(i);
    v.clean_profiles.assign(32, profile("x"));
    for (int i = 0; i < 32; ++i) v.clean_profiles[i].id = "v" + std::to_string(i);  // ids shared
    v.custom[0].name = "  Robotum\u00a0 ";
    v.custom[1].name = repeat("ğ", 40);
    v.custom[1].tint = "Teal";
    v.custom[2].tint = "pink";
    v.custom[3].tint = "grape";
    v.custom[4].glyph = repeat("é", 30);
    v.custom[5].glyph = std::string(24, 'g');
    v.custom[6].params.pitch = 30;
    v.clean_profiles[0].params.low_cut_hz = 5;
    v.clean.gate_db = 0;
    v.monitor_volume = 2;
    VoiceParams over;
    over.robot_hz = 10;
    v.overrides = {{"robot", over}, {"nosuch", VoiceParams{}}, {"builtin:robot", VoiceParams{}}};
    v.ai = {{"255", {30.0f, -5, 0.1f}},
            {"07", {}},
            {"+7", {}},
            {"256", {}},
            {"x", {}},
            {"-1", {}},
            {"", {}},
            {"3", {NAN, 0, 5}}};
    v.hotkeys = {{"builtin:robot", "F8"},
                 {"custom:gone", "F9"},
                 {"custom:v3", "F10"},
                 {"ai:300", "F11"},
                 {"ai:+3", "F12"}};
    v.effect = "custom:v9";
    v.clean_profile = "custom:v31";

    VoiceSettings c = validate_voice_settings(v).value();
    EXPECT_EQ(c.custom[0].name, "Robotum");
    EXPECT_EQ(c.custom[1].name, repeat("ğ", 40));
    EXPECT_EQ(c.custom[1].tint, "teal");
    EXPECT_EQ(c.custom[2].tint, "teal");
    EXPECT_EQ(c.custom[3].tint, "grape");
    EXPECT_EQ(c.custom[4].glyph, repeat("é", 24));
    EXPECT_EQ(c.custom[5].glyph, std::string(24, 'g'));
    EXPECT_EQ(c.custom[6].params.pitch, 12);
    EXPECT_EQ(c.clean_profiles[0].params.low_cut_hz, 30);
    EXPECT_EQ(c.clean.gate_db, -10);
    EXPECT_EQ(c.monitor_volume, 1.5f);
    ASSERT_EQ(c.overrides.size(), 1u);
    EXPECT_EQ(c.overrides.at("robot").robot_hz, 40);
    std::vector<std::string> ai_keys;
    for (const auto& [k, e] : c.ai) ai_keys.push_back(k);
    EXPECT_EQ(ai_keys, (std::vector<std::string>{"+7", "07", "255", "3"}));
    EXPECT_EQ(c.ai.at("255"), (AiVoiceSettings{24.0f, -2, 0.5f}));
    EXPECT_EQ(c.ai.at("3"), (AiVoiceSettings{std::nullopt, 0, 2}));
    std::vector<std::string> hk_keys;
    for (const auto& [k, t] : c.hotkeys) hk_keys.push_back(k);
    EXPECT_EQ(hk_keys, (std::vector<std::string>{"ai:+3", "builtin:robot", "custom:v3"}));
    EXPECT_EQ(c.effect, "custom:v9");
    EXPECT_EQ(c.clean_profile, "custom:v31");

    v.monitor_volume = -1;
    EXPECT_EQ(validate_voice_settings(v)->monitor_volume, 0);
    v.monitor_volume = NAN;
    EXPECT_EQ(validate_voice_settings(v)->monitor_volume, 0.8f);
}

TEST(ValidateVoiceSettings, EffectAndProfileReferences) {
    struct Case {
        std::optional<std::string> effect;
        bool kept;
    };
    const Case effects[] = {
        {"builtin:nosuch", false}, {"ai:3", true},        {"ai:+3", true},
        {"ai:256", false},         {"ai:", false},        {"ai:-3", false},
        {"custom:abc", true},      {"custom:abd", false}, {"builtin:robot", true},
        {"robot", false}};
    for (const auto& c : effects) {
        VoiceSettings v;
        v.custom = {voice("abc")};
        v.effect = c.effect;
        EXPECT_EQ(validate_voice_settings(v)->effect.has_value(), c.kept) << *c.effect;
    }
    const Case profiles[] = {{"builtin:studio", true},   {"builtin:light", true},
                             {"builtin:Studio", false},  {"studio", false},
                             {"custom:measured", true},  {"custom:other", false},
                             {"Custom:measured", false}, {"builtin:", false}};
    for (const auto& c : profiles) {
        VoiceSettings v;
        v.clean_profiles = {profile("measured")};
        v.clean_profile = c.effect;
        EXPECT_EQ(validate_voice_settings(v)->clean_profile.has_value(), c.kept) << *c.effect;
    }
    // A removed saved voice loses its hotkey silently.
    VoiceSettings v;
    v.hotkeys = {{"custom:abc", "F8"}};
    EXPECT_TRUE(validate_voice_settings(v)->hotkeys.empty());
}

}  // namespace
}  // namespace tulmo::core
