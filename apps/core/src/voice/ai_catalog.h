#pragma once

// The AI voice catalogue: which file is the model, the voices its header
// describes, and what "voice.ai_catalog" answers.
//
// `ai_model_path`, `ai_voice_count` and `parse_voice_list` share nothing and
// may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tulmo::core {

// One voice of the model.
struct AiVoiceInfo {
    std::string name;
    std::string gender;  // empty when not given
    std::optional<std::string> credit;
    float f0 = 0.0f;  // typical pitch in Hz, 0 when not described
    float formant = 0.0f;
    bool operator==(const AiVoiceInfo&) const = default;
};

// A model holds at most this many voices ("ai:0" to "ai:255").
inline constexpr std::uint64_t kMaxAiVoices = 256;
// The name of a model the system never installs, so reading it fails like a
// missing model.
inline constexpr std::string_view kNoModelName = "tulmo-ses-yok.safetensors";

// TULMO_VC_MODEL as given, else the installed manifest's file in the models
// folder, else kNoModelName there.
std::filesystem::path ai_model_path();

// The header's "speakers" entry: an optional '+' and decimal digits, at most
// kMaxAiVoices; 0 for anything else or when it is missing.
std::uint64_t ai_voice_count(const std::map<std::string, std::string>& metadata);

// Exactly `count` voices: the header's "voices" list where it has an element,
// "Ses {n}" (n from 1) otherwise. A fault anywhere in the list discards all
// of it.
std::vector<AiVoiceInfo> parse_voice_list(const std::map<std::string, std::string>& metadata,
                                          std::uint64_t count);

// What "voice.ai_catalog" answers: {"available", "bytes", "download",
// "present", "voices"}. Starts the automatic update when an installed model
// differs from the published one (never with TULMO_VC_MODEL set, never
// without an installed model). Never fails and logs nothing.
base::Json ai_voice_catalog();

// One voice as the catalogue sends it; a pitch or formant that is not finite
// is null.
base::Json ai_voice_to_json(const AiVoiceInfo& v);

}  // namespace tulmo::core
