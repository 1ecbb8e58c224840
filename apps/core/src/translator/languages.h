#pragma once

// The translator's language table: the 27 two-letter codes that the
// translator, dictation and proofreading accept, each with the English name
// the language model's prompts use.

#include <array>
#include <optional>
#include <string_view>

namespace tulmo::core {

struct TranslationLanguage {
    std::string_view code;
    std::string_view name;
};

inline constexpr std::array<TranslationLanguage, 27> kTranslationLanguages{{
    {"en", "English"},     {"ru", "Russian"},   {"de", "German"},     {"fr", "French"},
    {"es", "Spanish"},     {"it", "Italian"},   {"pt", "Portuguese"}, {"pl", "Polish"},
    {"uk", "Ukrainian"},   {"nl", "Dutch"},     {"sv", "Swedish"},    {"ro", "Romanian"},
    {"el", "Greek"},       {"bg", "Bulgarian"}, {"cs", "Czech"},      {"hu", "Hungarian"},
    {"az", "Azerbaijani"}, {"ar", "Arabic"},    {"fa", "Persian"},    {"ja", "Japanese"},
    {"ko", "Korean"},      {"zh", "Chinese"},   {"hi", "Hindi"},      {"id", "Indonesian"},
    {"vi", "Vietnamese"},  {"th", "Thai"},      {"tr", "Turkish"},
}};

// The English name of a code of the table (exact bytes, case counts), or
// nothing for any other text.
std::optional<std::string_view> translation_language_name(std::string_view code);

}  // namespace tulmo::core
