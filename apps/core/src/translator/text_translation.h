#pragma once

// The typed-text step of the translator: checks the set-up, translates on
// the engine and finishes the sentence.

#include <string_view>

#include "base/error.h"

#include "protocol/results_speech.h"
#include "settings/translator_settings.h"

namespace tulmo::core {

// A turn "done" with the translation of `text`, or the set-up's or the
// engine's error.
base::Result<TranslatorTurn> translate_typed_text(std::string_view text,
                                                  const TranslatorSettings& settings);

}  // namespace tulmo::core
