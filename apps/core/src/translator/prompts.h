#pragma once

// The translation prompt sent to the local language model, and the clean-up
// of its answers.

#include <string>
#include <string_view>

namespace tulmo::core {

// The head of the proofreading prompt for dictation in `lang`.
std::string build_proofread_prompt(std::string_view lang);
// The rule blocks it carries for "en" and "tr".
std::string_view proofread_rules_en();
std::string_view proofread_rules_tr();
// The glossary the translation prompt carries for Turkish speech.
std::string_view translation_glossary_tr();

// The head of the translation prompt for one language pair: the same for
// every text of the pair, which the model server's prompt cache relies on.
std::string build_translation_prompt(std::string_view source, std::string_view target);

// The answer without the model's end markers, surrounding white space and
// one pair of enclosing double quotation marks.
std::string clean_model_output(std::string_view answer);

}  // namespace tulmo::core
