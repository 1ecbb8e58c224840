#pragma once

// Voice effect identifiers and the validation of the voice settings before a
// settings record comes into force.
//
// A voice id is "builtin:" plus a built-in preset id, "custom:" plus the id of
// a saved voice, or "ai:" plus a speaker index of the AI voice model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

#include "settings/voice_params.h"
#include "settings/voice_settings.h"

namespace tulmo::core {

inline constexpr std::size_t kMaxCustomVoices = 64;
inline constexpr std::size_t kMaxCustomCleanProfiles = 32;

// "ai:" (lower case), an optional "+" and one or more decimal digits (leading
// zeros allowed) of a value below 256; nothing for anything else.
std::optional<std::uint8_t> parse_ai_voice_index(std::string_view id);
// The same number rule without the prefix: the keys of the voice map `ai`.
std::optional<std::uint8_t> parse_voice_index_text(std::string_view text);

// Whether `id` names an existing voice effect: an AI voice index, a built-in
// preset or a saved voice of `voice.custom`.
bool is_known_voice_id(const VoiceSettings& voice, std::string_view id);
inline bool voice_effect_exists(const VoiceSettings& voice, std::string_view id) {
    return is_known_voice_id(voice, id);
}

// The parameters an effect id stands for: a built-in preset's override when
// there is one, else the preset's own; a saved voice's params; nothing for an
// absent id, "ai:" ids and anything else.
std::optional<VoiceParams> lookup_voice_params(const VoiceSettings& voice,
                                               const std::optional<std::string>& id);
inline std::optional<VoiceParams> voice_effect_params(const VoiceSettings& voice,
                                                      const std::optional<std::string>& id) {
    return lookup_voice_params(voice, id);
}

// Checks and corrects the voice settings: clamps every number, trims names,
// replaces unknown tints with "teal", cuts long glyphs, drops references to
// things that do not exist. Refuses, with the first failing check's message,
// more than 64 saved voices ("en fazla 64 kayıtlı ses") or 32 saved clean
// profiles ("en fazla 32 mikrofon profili"), bad names ("ses adı 1–40 karakter
// olmalı", "profil adı 1–40 karakter olmalı") and bad or repeated ids
// ("geçersiz ses kimliği", "geçersiz profil kimliği").
base::Result<VoiceSettings> validate_voice_settings(VoiceSettings voice);

}  // namespace tulmo::core
