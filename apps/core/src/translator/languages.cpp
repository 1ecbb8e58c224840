/*
 * Finds a language's English name by searching the table for the exact code.
 */
#include "translator/languages.h"

namespace tulmo::core {

std::optional<std::string_view> translation_language_name(std::string_view code) {
    for (const auto& lang : kTranslationLanguages)
        if (lang.code == code) return lang.name;
    return std::nullopt;
}

}  // namespace tulmo::core
