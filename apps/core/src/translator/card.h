#pragma once

// How long the translator card shows a turn, and which voice speaks a
// translation.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.h"

#include "protocol/results_speech.h"
#include "settings/translator_settings.h"

namespace tulmo::core {

// Milliseconds the card of `turn` stays on screen; none for a phase without a
// limit. Characters are scalar values.
std::optional<std::uint64_t> translator_card_stay_ms(const TranslatorTurn& turn);

// The voice for translations into `settings.target`: the configured voice when
// it speaks that language, else the first that does; none on a listing error
// or when no voice speaks it.
std::optional<TtsVoice> pick_tts_voice(const TranslatorSettings& settings,
                                       const base::Result<std::vector<TtsVoice>>& voices);
// The same over the installed voices.
std::optional<TtsVoice> pick_tts_voice(const TranslatorSettings& settings);

}  // namespace tulmo::core
