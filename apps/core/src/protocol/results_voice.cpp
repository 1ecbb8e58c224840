#include "protocol/results_voice.h"

#include "protocol/enums.h"
#include "protocol/results_json.h"
#include "settings/voice_params.h"

namespace tulmo::core {

using base::Json;

namespace {

// The rate the denoiser runs at; the cable route always runs at it.
constexpr std::uint64_t kDenoiseRate = 48000;

Json measurements_to_json(const VoiceMeasurements& m) {
    Json o = Json::object();
    o["noise_db"] = result_value(m.noise_db);
    o["speech_db"] = result_value(m.speech_db);
    o["snr_db"] = result_value(m.snr_db);
    o["peak_db"] = result_value(m.peak_db);
    o["f0_hz"] = result_value(m.f0_hz);
    o["low_db"] = result_value(m.low_db);
    o["presence_db"] = result_value(m.presence_db);
    o["sibilance_db"] = result_value(m.sibilance_db);
    o["spread_db"] = result_value(m.spread_db);
    o["speech_secs"] = result_value(m.speech_secs);
    o["clipped"] = result_value(m.clipped);
    return o;
}

Json suggestion_to_json(const VoiceSuggestion& s) {
    Json o = Json::object();
    o["clean"] = clean_params_to_json(s.clean);
    o["gain_db"] = result_value(s.gain_db);
    o["notes"] = result_value(s.notes);
    return o;
}

struct AnalysisToJson {
    Json operator()(const VoiceAnalysisIdle&) const { return tagged_object("state", "idle"); }
    Json operator()(const VoiceAnalysisListening& a) const {
        Json o = tagged_object("state", "listening");
        o["progress"] = result_value(a.progress);
        o["level_db"] = result_value(a.level_db);
        return o;
    }
    Json operator()(const VoiceAnalysisDone& a) const {
        Json o = tagged_object("state", "done");
        o["analysis"] = measurements_to_json(a.analysis);
        o["suggestion"] = suggestion_to_json(a.suggestion);
        return o;
    }
    Json operator()(const VoiceAnalysisFailed& a) const {
        Json o = tagged_object("state", "failed");
        o["reason"] = a.reason;
        return o;
    }
};

}  // namespace

Json voice_meter_to_json(const VoiceMeter& m) {
    Json o = Json::object();
    o["in_db"] = result_value(m.in_db);
    o["out_db"] = result_value(m.out_db);
    o["pitch_hz"] = result_value(m.pitch_hz);
    o["gate_open"] = m.gate_open;
    o["comp_db"] = result_value(m.comp_db);
    o["speech"] = result_value(m.speech);
    o["latency_ms"] = result_value(m.latency_ms);
    o["own_hz"] = result_value(m.own_hz);
    o["ai_active"] = m.ai_active;
    o["ai_misses"] = m.ai_misses;
    o["ai_overloads"] = result_value(m.ai_overloads);
    return o;
}

std::string_view voice_changer_state_text(VoiceChangerState s) {
    return word_or_first(kVoiceChangerStateWords, static_cast<std::uint8_t>(s));
}

std::string_view ai_model_state_text(AiModelState s) {
    return word_or_first(kAiModelStateWords, static_cast<std::uint8_t>(s));
}

Json voice_state_to_json(const VoiceStateSnapshot& s) {
    std::optional<std::uint64_t> rate;
    if (s.use_cable)
        rate = kDenoiseRate;
    else if (s.mic_format)
        rate = s.mic_format->first;
    Json o = Json::object();
    o["status"] = result_value(voice_changer_state_text(s.status));
    o["meter"] = voice_meter_to_json(s.meter);
    o["rate"] = result_value(rate);
    o["denoise_available"] = !rate || *rate == kDenoiseRate;
    o["cable"] = s.use_cable;
    o["ai"] = result_value(ai_model_state_text(s.ai));
    return o;
}

Json voice_meter_event_to_json(const VoiceMeter& m, VoiceChangerState status) {
    Json o = event_payload("voice_meter", "meter", voice_meter_to_json(m));
    o["status"] = result_value(voice_changer_state_text(status));
    return o;
}

Json voice_analysis_to_json(const VoiceAnalysis& a) { return std::visit(AnalysisToJson{}, a); }

Json voice_preset_to_json(const VoicePreset& p) {
    Json out = base::Json::object();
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

Json download_state_to_json(const DownloadProgress& d) {
    Json o = Json::object();
    o["state"] = d.state;
    o["received"] = d.received;
    o["total"] = d.total;
    o["error"] = result_value(d.error);
    return o;
}

}  // namespace tulmo::core
