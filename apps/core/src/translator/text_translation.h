#pragma once

// The typed-text step of the translator: checks the set-up, translates on
// the engine and finishes the sentence.

#include <string>
#include <string_view>

#include "base/error.h"

#include "protocol/results_speech.h"
#include "settings/translator_settings.h"

namespace tulmo::core {

// A turn "done" with the translation of `text`, or the set-up's or the
// engine's error.
base::Result<TranslatorTurn> translate_typed_text(std::string_view text,
                                                  const TranslatorSettings& settings);

// The own and the foreign language of a clipboard translation: the
// clipboard holds what the other side wrote, in the target language.
struct ClipboardLanguages {
    std::string own;
    std::string foreign;
};
ClipboardLanguages clipboard_languages(const TranslatorSettings& settings);

// A turn "done" (mode "read") with the translation of the clipboard's text
// into the user's own language, or the set-up's, the text's or the engine's
// error.
base::Result<TranslatorTurn> translate_clipboard_text(std::string_view text,
                                                      const TranslatorSettings& settings);

}  // namespace tulmo::core
