#pragma once

// How much of the language model's proofreading answer dictation takes: the
// answer merged with the recognised text word by word, so that only
// spelling, punctuation, capitals and splits of run-together words survive,
// and a check that the merged text is still close to what was said.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tulmo::core {

// The characters `fold_turkish_ascii` yields for the text.
std::u32string fold_key(std::string_view text);

// The Levenshtein distance (each insertion, deletion and substitution 1).
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

// The merged text, or none when the answer's words cannot be aligned with
// the raw words (words left over on either side, a stray punctuation word).
std::optional<std::string> merge_proofread_words(std::string_view raw, std::string_view answer);

// Whether the merged text may replace the raw text: both keys non-empty and
// at most a quarter of the longer key changed.
bool proofread_close_enough(std::string_view raw, std::string_view merged);

}  // namespace tulmo::core
