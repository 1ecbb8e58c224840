#pragma once

// Result records of the voice changer: its meter and state words, the voice
// analysis, the built-in presets and clean profiles, and the AI voice model's
// download progress.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "engine/voice/presets.h"

#include "protocol/audio_records.h"
#include "settings/clean_params.h"

namespace tulmo::core {

// The voice-changer meter snapshot (VoiceMeter) and state byte
// (VoiceChangerState) are the microphone route's records
// (protocol/audio_records.h). Float members of the meter are null on the wire
// only when they are not finite (a pitch with no voice is NaN).
base::Json voice_meter_to_json(const VoiceMeter& m);

// The voice-changer state byte's words; any other byte reads as "off".
inline constexpr std::array<std::string_view, 6> kVoiceChangerStateWords{
    "off", "active", "needs_update", "waiting", "no_apo", "preview"};
std::string_view voice_changer_state_text(VoiceChangerState s);

// The AI model state byte; any other byte reads as "idle".
enum class AiModelState : std::uint8_t { Idle, Loading, Ready, Missing, Failed };
inline constexpr std::array<std::string_view, 5> kAiModelStateWords{"idle", "loading", "ready",
                                                                    "missing", "failed"};
std::string_view ai_model_state_text(AiModelState s);

// What "voice.state" reports: the state bytes, the meter and the microphone
// route's shared state the rate is derived from.
struct VoiceStateSnapshot {
    VoiceChangerState status = VoiceChangerState::Off;
    VoiceMeter meter;
    bool use_cable = false;  // the route's use-cable flag
    std::optional<std::pair<std::uint32_t, std::uint32_t>> mic_format;  // [rate, channels]
    AiModelState ai = AiModelState::Idle;
    bool ai_denoise = false;  // whether the ai noise engine exists on this machine
};
// {status, meter, rate, denoise_available, ai_denoise_available, cable, ai}:
// the cable route runs at 48000 Hz; otherwise the rate is the published one
// (null when none); the denoiser works at 48000 Hz only, so it is available at
// that rate or before any rate is known. Without the ai noise engine the chain
// runs the light one whatever the stored choice says, and the screens show that.
base::Json voice_state_to_json(const VoiceStateSnapshot& s);
// The "voice_meter" event: {type, meter, status}.
base::Json voice_meter_event_to_json(const VoiceMeter& m, VoiceChangerState status);

// The measurements of a finished voice analysis.
struct VoiceMeasurements {
    float noise_db = 0.0f;
    float speech_db = 0.0f;
    float snr_db = 0.0f;
    float peak_db = 0.0f;
    float f0_hz = 0.0f;
    float low_db = 0.0f;
    float presence_db = 0.0f;
    float sibilance_db = 0.0f;
    float spread_db = 0.0f;
    float speech_secs = 0.0f;
    std::uint32_t clipped = 0;
};
// The clean-up the analysis suggests.
struct VoiceSuggestion {
    CleanParams clean;
    float gain_db = 0.0f;
    std::vector<std::string> notes;  // fixed note texts chosen by the analysis
};

struct VoiceAnalysisIdle {};
struct VoiceAnalysisListening {
    float progress = 0.0f;
    float level_db = 0.0f;  // current input level
};
struct VoiceAnalysisDone {
    VoiceMeasurements analysis;
    VoiceSuggestion suggestion;
};
struct VoiceAnalysisFailed {
    std::string reason;
};
using VoiceAnalysis =
    std::variant<VoiceAnalysisIdle, VoiceAnalysisListening, VoiceAnalysisDone, VoiceAnalysisFailed>;
// An object whose "state" names the variant, its members beside it.
base::Json voice_analysis_to_json(const VoiceAnalysis& a);

using engine::CleanProfile;
using engine::VoicePreset;

// {"id", "group", "tint", "glyph", "params"} and {"id", "params"}.
base::Json voice_preset_to_json(const VoicePreset& p);
base::Json clean_profile_to_json(const CleanProfile& p);
// The built-in presets: [{id, group, tint, glyph, params}], in list order.
base::Json custom_voices_to_json(const std::vector<VoicePreset>& presets);
// The clean profiles: [{id, params}], in list order.
base::Json voice_params_list_to_json(const std::vector<CleanProfile>& profiles);

// Progress of a background download (the AI voice model).
struct DownloadProgress {
    std::string state;  // the downloader's word: "downloading" or "idle"
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::optional<std::string> error;
};
base::Json download_state_to_json(const DownloadProgress& d);

}  // namespace tulmo::core
