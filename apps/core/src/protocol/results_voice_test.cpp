/*
 * Pins the JSON produced by the status and voice encoders. Whole records are compared as
 * serialized text, which fixes key names, nulls and number formatting at once, while larger or
 * nested values are checked key by key together with their size, so an extra key also fails. Each
 * test builds its own records and shares no state with the others.
 */
#include "protocol/results_voice.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "audio/voicefx/presets.h"
#include "protocol/results_status.h"

namespace tulmo::core {
namespace {

using base::json_to_text;

// NaN never compares equal to itself, so the tests look for null in the JSON instead of comparing
// the float.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One snapshot is encoded twice, first with nothing but its version set and then filled in. The
// first text shows that unset optionals keep their keys as null; the version in the second text is
// carried over from the first half.
TEST(StatusResults, CoreStatusWritesEveryMemberSorted) {
    CoreStatus s;
    s.version = "0.0.108";
    // Keys appear in sorted order, not in table order, so moving entries within kCoreStatusFields
    // does not change this text. cached_mb prints as 0.0 because it is a double, while the integer
    // sounds prints as 0.
    EXPECT_EQ(json_to_text(core_status_to_json(s)),
              R"({"cached_mb":0.0,"discord":"off","headset_mic_in_use":null,"mic":"no_apo",)"
              R"("mic_device":null,"mic_format":null,"mic_level":null,"mic_output":"apo",)"
              R"("online":null,"sounds":0,"speaker":null,"version":"0.0.108"})");

    s.mic = MicRouteState::Live;
    s.mic_output = MicRoute::Cable;
    // The pair is written as a two-element array, rate first and channels second.
    s.mic_format = {{48000, 2}};
    s.speaker = "Hoparlör";
    s.sounds = 12;
    s.cached_mb = 1.5;
    // 0.1 has no exact float form; widening the float to double exposes the difference, hence
    // 0.10000000149011612 in the expected text.
    s.mic_level = 0.1f;
    s.mic_device = "{0.0.1}";
    s.headset_mic_in_use = "kulaklık";
    // This member already holds JSON and must appear as a nested object, not as a quoted string.
    s.online = base::Json::object({{"state", "idle"}});
    s.discord = DiscordPresenceState::Showing;
    EXPECT_EQ(
        json_to_text(core_status_to_json(s)),
        R"({"cached_mb":1.5,"discord":"showing","headset_mic_in_use":"kulaklık","mic":"live",)"
        R"("mic_device":"{0.0.1}","mic_format":[48000,2],"mic_level":0.10000000149011612,)"
        R"("mic_output":"cable","online":{"state":"idle"},"sounds":12,)"
        R"("speaker":"Hoparlör","version":"0.0.108"})");
}

// Casts raw bytes to the enums to reach values that no enumerator names. Where a valid byte is
// tried too, it is the last one in its list, so a word list that lost an entry would fail here.
TEST(StatusResults, UnknownStateBytesReadAsTheRestingWord) {
    EXPECT_EQ(mic_route_state_text(static_cast<MicRouteState>(3)), "no_cable");
    EXPECT_EQ(mic_route_state_text(static_cast<MicRouteState>(4)), "no_apo");
    EXPECT_EQ(discord_presence_text(static_cast<DiscordPresenceState>(200)), "off");
    EXPECT_EQ(voice_changer_state_text(static_cast<VoiceChangerState>(5)), "preview");
    EXPECT_EQ(voice_changer_state_text(static_cast<VoiceChangerState>(9)), "off");
    EXPECT_EQ(ai_model_state_text(static_cast<AiModelState>(4)), "failed");
    EXPECT_EQ(ai_model_state_text(static_cast<AiModelState>(7)), "idle");
}

TEST(StatusResults, MicRouteCheckIsOneObjectTaggedByKind) {
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteOk{})), R"({"kind":"ok"})");
    // A default-built verdict still writes "suggest", which sets it apart from the verdicts that
    // have no members and write "kind" alone.
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteNotInstalled{})),
              R"({"kind":"not_installed","suggest":null})");
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteNotInstalled{"Mikrofon"})),
              R"({"kind":"not_installed","suggest":"Mikrofon"})");
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteNobodyListening{})),
              R"({"kind":"nobody_listening"})");
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteCableMissing{})),
              R"({"kind":"cable_missing"})");
    // The braces fill the struct in declaration order: device, device_name, apps, installed_name.
    // Swapping two of the string members in the struct would still compile but change this text.
    EXPECT_EQ(json_to_text(mic_route_check_to_json(
                  MicRouteWrongDevice{"{a}", "Mikrofon", {"discord"}, "Başka"})),
              R"({"apps":["discord"],"device":"{a}","device_name":"Mikrofon",)"
              R"("installed_name":"Başka","kind":"wrong_device"})");
    // An empty list of apps is expected as [], not as null.
    EXPECT_EQ(json_to_text(mic_route_check_to_json(MicRouteNotLoading{"{b}", "BT", {}, true})),
              R"({"apps":[],"bluetooth":true,"device":"{b}","device_name":"BT",)"
              R"("kind":"not_loading"})");
}

// Covers both kinds of non-finite value, NaN in pitch_hz and negative infinity in comp_db. Members
// that are not set here show their defaults in the expected text.
TEST(VoiceResults, MeterWritesNonFiniteAsNullAndWidensFloats) {
    VoiceMeter m;
    m.in_db = -90.0f;
    m.out_db = 0.1f;
    m.pitch_hz = kNaN;
    m.comp_db = -std::numeric_limits<float>::infinity();
    // The largest 64-bit value shows that the counter is never passed through a double, which
    // would round it up to 18446744073709551616.
    m.ai_misses = UINT64_MAX;
    m.ai_overloads = 3;
    m.gate_open = true;
    m.route_gaps = 12;
    EXPECT_EQ(json_to_text(voice_meter_to_json(m)),
              R"({"ai_active":false,"ai_misses":18446744073709551615,"ai_overloads":3,)"
              R"("comp_db":null,"gate_open":true,"in_db":-90.0,"latency_ms":0.0,)"
              R"("out_db":0.10000000149011612,"own_hz":0.0,"pitch_hz":null,"route_gaps":12,)"
              R"("speech":0.0})");
    auto event = voice_meter_event_to_json(m, VoiceChangerState::Waiting);
    EXPECT_EQ(event["type"], "voice_meter");
    EXPECT_EQ(event["status"], "waiting");
    // Comparing the two meters works because the NaN pitch has already become null; a stored NaN
    // would make equal meters compare as different.
    EXPECT_EQ(event["meter"], voice_meter_to_json(m));
    EXPECT_EQ(event.size(), 3u);
}

// Runs one snapshot per row, varying only the cable flag and the published format, and checks the
// derived rate and denoiser flag against that row.
TEST(VoiceResults, VoiceStateDerivesRateCableAndDenoiser) {
    struct Case {
        bool cable;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> format;
        const char* rate;
        bool denoise;
    };
    // The first two rows show that the cable fixes the rate at 48000 with or without a published
    // format. The third has no known rate and still allows the denoiser; the last, at 44100
    // without the cable, is the only one that rules it out.
    const Case cases[] = {
        {true, std::nullopt, "48000", true},   {true, {{44100, 1}}, "48000", true},
        {false, std::nullopt, "null", true},   {false, {{48000, 2}}, "48000", true},
        {false, {{44100, 2}}, "44100", false},
    };
    for (const auto& c : cases) {
        VoiceStateSnapshot s;
        s.status = VoiceChangerState::Active;
        s.ai = AiModelState::Ready;
        s.use_cable = c.cable;
        s.mic_format = c.format;
        auto v = voice_state_to_json(s);
        // The rate is compared as text so that one column can hold both numbers and null.
        EXPECT_EQ(json_to_text(v["rate"]), c.rate);
        EXPECT_EQ(v["denoise_available"], c.denoise);
        // ai_denoise is left at its default of false while the model state is Ready, which shows
        // that the two are reported independently.
        EXPECT_EQ(v["ai_denoise_available"], false);
        EXPECT_EQ(v["cable"], c.cable);
        EXPECT_EQ(v["status"], "active");
        EXPECT_EQ(v["ai"], "ready");
        EXPECT_EQ(v.size(), 7u);
    }
}

TEST(VoiceResults, AnalysisVariantsCarryOnlyTheirMembers) {
    EXPECT_EQ(json_to_text(voice_analysis_to_json(VoiceAnalysisIdle{})), R"({"state":"idle"})");
    // 0.5 and -42.25 are exact in binary, so they print without extra digits after widening.
    EXPECT_EQ(json_to_text(voice_analysis_to_json(VoiceAnalysisListening{0.5f, -42.25f})),
              R"({"level_db":-42.25,"progress":0.5,"state":"listening"})");
    EXPECT_EQ(json_to_text(voice_analysis_to_json(VoiceAnalysisFailed{"ses yok"})),
              R"({"reason":"ses yok","state":"failed"})");

    // The finished analysis is checked by key because its nested clean parameters would make a
    // full text long.
    VoiceAnalysisDone done;
    done.analysis.noise_db = -60.0f;
    done.analysis.f0_hz = kNaN;
    done.analysis.clipped = 4;
    done.suggestion.gain_db = 3.0f;
    done.suggestion.notes = {"gürültü yüksek"};
    auto v = voice_analysis_to_json(done);
    EXPECT_EQ(v["state"], "done");
    EXPECT_EQ(v.size(), 3u);
    // This count matches the length of kMeasurementFields, so adding or removing a measurement
    // there has to be reflected here.
    EXPECT_EQ(v["analysis"].size(), 11u);
    EXPECT_TRUE(v["analysis"]["f0_hz"].is_null());
    EXPECT_EQ(json_to_text(v["analysis"]["noise_db"]), "-60.0");
    EXPECT_EQ(v["analysis"]["clipped"], 4u);
    // The nested clean parameters must equal what clean_params_to_json gives on its own, so the
    // suggestion and the clean profiles share one format.
    EXPECT_EQ(v["suggestion"]["clean"], clean_params_to_json(done.suggestion.clean));
    EXPECT_EQ(json_to_text(v["suggestion"]["notes"]), R"(["gürültü yüksek"])");
    EXPECT_EQ(v["suggestion"].size(), 3u);
}

// Each list is checked by its length and by one element, the first preset and the last profile,
// against the single-record encoder. Both built-in lists have to be non-empty for those elements
// to exist.
TEST(VoiceResults, PresetListsAndDownloadProgress) {
    auto presets = builtin_voice_presets();
    auto list = custom_voices_to_json(presets);
    // ASSERT ends the test on a length mismatch, before any element is read.
    ASSERT_EQ(list.size(), presets.size());
    EXPECT_EQ(list[0], voice_preset_to_json(presets[0]));
    auto profiles = builtin_clean_profiles();
    auto plist = voice_params_list_to_json(profiles);
    ASSERT_EQ(plist.size(), profiles.size());
    EXPECT_EQ(plist.back(), clean_profile_to_json(profiles.back()));

    EXPECT_EQ(json_to_text(download_state_to_json({"downloading", 10, 100, std::nullopt})),
              R"({"error":null,"received":10,"state":"downloading","total":100})");
}

}  // namespace
}  // namespace tulmo::core
