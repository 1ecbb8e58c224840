#pragma once

// Reading the engine's full JSON output into a Transcript, with what the
// speech model invents on silence or music left out: bracketed annotations,
// known sign-off phrases and the fourth and later repeats of one line.

#include <string_view>

#include "base/error.h"

#include "store/transcripts.h"

namespace tulmo::core {

// Any valid JSON document gives a Transcript, possibly empty; only text that
// is not JSON fails ("transkript çıktısı çözülemedi: <cause>").
base::Result<Transcript> parse_whisper_json(std::string_view bytes);

// The comparison form: lower case, with 'İ' and 'ı' both a plain 'i' (so no
// combining dot is left behind).
std::string whisper_comparison_form(std::string_view text);

// `text` without Unicode white space at either end.
std::string_view whisper_trim(std::string_view text);

}  // namespace tulmo::core
