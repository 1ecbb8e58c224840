/*
 * Encodes the voice changer's meter, state, analysis, presets, clean profiles and download
 * progress as JSON. Flat records are written from constexpr member tables, and analysis variants
 * are dispatched by std::visit and tagged with a "state" word. The voice state also derives values
 * that its snapshot does not store: the working rate and whether the denoiser can run at it. The
 * meter encoder is shared by the state result and the meter event, so both carry the same meter
 * object.
 */
#include "protocol/results_voice.h"

#include <array>

#include "protocol/enums.h"
#include "protocol/results_json.h"
#include "settings/voice_params.h"

namespace tulmo::core {

using base::Json;

namespace {

// The rate the denoiser runs at; the cable route always runs at it.
constexpr std::uint64_t kDenoiseRate = 48000;

using base::json_field;

// The float members go out as null when they are not finite, for instance f0_hz holding NaN.
// clipped is an integer count and has no such case.
constexpr std::array kMeasurementFields{
    json_field<&VoiceMeasurements::noise_db>("noise_db"),
    json_field<&VoiceMeasurements::speech_db>("speech_db"),
    json_field<&VoiceMeasurements::snr_db>("snr_db"),
    json_field<&VoiceMeasurements::peak_db>("peak_db"),
    json_field<&VoiceMeasurements::f0_hz>("f0_hz"),
    json_field<&VoiceMeasurements::low_db>("low_db"),
    json_field<&VoiceMeasurements::presence_db>("presence_db"),
    json_field<&VoiceMeasurements::sibilance_db>("sibilance_db"),
    json_field<&VoiceMeasurements::spread_db>("spread_db"),
    json_field<&VoiceMeasurements::speech_secs>("speech_secs"),
    json_field<&VoiceMeasurements::clipped>("clipped"),
};

constexpr std::array kSuggestionFields{
    json_field<&VoiceSuggestion::clean>("clean"),
    json_field<&VoiceSuggestion::gain_db>("gain_db"),
    json_field<&VoiceSuggestion::notes>("notes"),
};

constexpr std::array kListeningFields{
    json_field<&VoiceAnalysisListening::progress>("progress"),
    json_field<&VoiceAnalysisListening::level_db>("level_db"),
};

constexpr std::array kFailedFields{
    json_field<&VoiceAnalysisFailed::reason>("reason"),
};

// The float readings are widened to double, so 0.1f is written as 0.10000000149011612. Counters
// such as ai_misses stay integers and keep their full 64-bit range.
constexpr std::array kMeterFields{
    json_field<&VoiceMeter::in_db>("in_db"),
    json_field<&VoiceMeter::out_db>("out_db"),
    json_field<&VoiceMeter::pitch_hz>("pitch_hz"),
    json_field<&VoiceMeter::gate_open>("gate_open"),
    json_field<&VoiceMeter::comp_db>("comp_db"),
    json_field<&VoiceMeter::speech>("speech"),
    json_field<&VoiceMeter::latency_ms>("latency_ms"),
    json_field<&VoiceMeter::own_hz>("own_hz"),
    json_field<&VoiceMeter::ai_active>("ai_active"),
    json_field<&VoiceMeter::ai_misses>("ai_misses"),
    json_field<&VoiceMeter::ai_overloads>("ai_overloads"),
    json_field<&VoiceMeter::route_gaps>("route_gaps"),
};

constexpr std::array kDownloadFields{
    json_field<&DownloadProgress::state>("state"),
    json_field<&DownloadProgress::received>("received"),
    json_field<&DownloadProgress::total>("total"),
    json_field<&DownloadProgress::error>("error"),
};

// The variant's table with its "state" word beside it.
template <class R, std::size_t N>
Json analysis_record(const R& a, std::string_view state,
                     const std::array<base::JsonField<R>, N>& fields) {
    // The "state" key is set last and would replace a table entry of the same name, so the tables
    // used here must not contain one.
    Json o = result_record<R>(a, fields);
    o["state"] = std::string(state);
    return o;
}

struct AnalysisToJson {
    Json operator()(const VoiceAnalysisIdle&) const { return tagged_object("state", "idle"); }
    Json operator()(const VoiceAnalysisListening& a) const {
        return analysis_record(a, "listening", kListeningFields);
    }
    Json operator()(const VoiceAnalysisDone& a) const {
        // The two result records are nested under their own keys, not laid beside "state" as the
        // other variants' members are.
        Json o = tagged_object("state", "done");
        o["analysis"] = result_record<VoiceMeasurements>(a.analysis, kMeasurementFields);
        o["suggestion"] = result_record<VoiceSuggestion>(a.suggestion, kSuggestionFields);
        return o;
    }
    Json operator()(const VoiceAnalysisFailed& a) const {
        return analysis_record(a, "failed", kFailedFields);
    }
};

}  // namespace

Json voice_meter_to_json(const VoiceMeter& m) { return result_record<VoiceMeter>(m, kMeterFields); }

// Indexes the word list by the state's byte; 5 gives "preview", while 9 lies past the six words
// and gives "off". The first word therefore has to remain the resting one.
std::string_view voice_changer_state_text(VoiceChangerState s) {
    return word_or_first(kVoiceChangerStateWords, static_cast<std::uint8_t>(s));
}

std::string_view ai_model_state_text(AiModelState s) {
    return word_or_first(kAiModelStateWords, static_cast<std::uint8_t>(s));
}

Json voice_state_to_json(const VoiceStateSnapshot& s) {
    std::optional<std::uint64_t> rate;
    // The cable flag is tested first because it overrides a published format: with the cable on
    // and a format of 44100 Hz the rate is still 48000. With the cable off and no format, rate
    // stays empty and is written as null.
    if (s.use_cable)
        rate = kDenoiseRate;
    else if (s.mic_format)
        rate = s.mic_format->first;
    Json o = Json::object();
    o["status"] = result_value(voice_changer_state_text(s.status));
    o["meter"] = voice_meter_to_json(s.meter);
    o["rate"] = result_value(rate);
    // The test for an empty rate has to come first, since it guards the dereference. No rate gives
    // true, 48000 gives true and 44100 gives false.
    o["denoise_available"] = !rate || *rate == kDenoiseRate;
    // This comes straight from the snapshot and does not depend on the rate or on the model state
    // written under "ai".
    o["ai_denoise_available"] = s.ai_denoise;
    o["cable"] = s.use_cable;
    o["ai"] = result_value(ai_model_state_text(s.ai));
    return o;
}

Json voice_meter_event_to_json(const VoiceMeter& m, VoiceChangerState status) {
    // event_payload supplies "type" and "meter"; the status is added afterwards as the third key.
    Json o = event_payload("voice_meter", "meter", voice_meter_to_json(m));
    o["status"] = result_value(voice_changer_state_text(status));
    return o;
}

Json voice_analysis_to_json(const VoiceAnalysis& a) { return std::visit(AnalysisToJson{}, a); }

Json voice_preset_to_json(const VoicePreset& p) {
    Json out = base::Json::object();
    // The conversion to std::string gives the JSON value its own copy of the text, so the result
    // does not depend on the preset's lifetime.
    out["id"] = std::string(p.id);
    out["group"] = std::string(p.group);
    out["tint"] = std::string(p.tint);
    out["glyph"] = std::string(p.glyph);
    put_voice_params_field(out, p.params);
    return out;
}

Json clean_profile_to_json(const CleanProfile& p) {
    Json out = base::Json::object();
    out["id"] = std::string(p.id);
    out["params"] = clean_params_to_json(p.params);
    return out;
}

Json custom_voices_to_json(const std::vector<VoicePreset>& presets) {
    Json out = Json::array();
    for (const auto& p : presets) out.push_back(voice_preset_to_json(p));
    return out;
}

Json voice_params_list_to_json(const std::vector<CleanProfile>& profiles) {
    Json out = Json::array();
    for (const auto& p : profiles) out.push_back(clean_profile_to_json(p));
    return out;
}

// total is a plain number here and goes out as 0 when left at its default; error is the only
// member that can be null.
Json download_state_to_json(const DownloadProgress& d) {
    return result_record<DownloadProgress>(d, kDownloadFields);
}

}  // namespace tulmo::core
