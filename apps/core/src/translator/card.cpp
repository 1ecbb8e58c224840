/*
 * Decides how long a translation card stays up and which voice reads it aloud. The stay follows
 * from the turn's phase and, for a finished turn, from the length of its texts. Voice choice is a
 * pure search over a given listing; the short overload fetches the installed voices and passes
 * them on.
 */
#include "translator/card.h"

#include <algorithm>

#include "base/unicode.h"

#include "speech/tts.h"

namespace tulmo::core {

namespace {

std::uint64_t chars(const std::optional<std::string>& text) {
    return text ? base::utf8_scalar_count(*text) : 0;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::uint64_t> translator_card_stay_ms(const TranslatorTurn& turn) {
    if (turn.phase == "done") {
        // Ten characters of text and twenty heard give 550 + 300 + 3500 = 4350 ms. With no text
        // the sum of 3500 is raised to 4200; from 1573 text characters on, the upper bound
        // applies.
        std::uint64_t ms = 55 * chars(turn.text) + 15 * chars(turn.heard) + 3500;
        return std::clamp<std::uint64_t>(ms, 4200, 90000);
    }
    if (turn.phase == "error") return 4000;
    if (turn.phase == "working" || turn.phase == "listening") return 120000;
    return std::nullopt;
}

std::optional<TtsVoice> pick_tts_voice(const TranslatorSettings& settings,
                                       const base::Result<std::vector<TtsVoice>>& voices) {
    if (!voices) return std::nullopt;
    auto speaks_target = [&](const TtsVoice& v) {
        return ascii_lower(v.lang).starts_with(settings.target);
    };
    if (settings.voice) {
        // A configured voice of another language fails this test and falls through to the first
        // match below.
        for (const auto& v : *voices)
            if (speaks_target(v) && v.id == *settings.voice) return v;
    }
    for (const auto& v : *voices)
        if (speaks_target(v)) return v;
    return std::nullopt;
}

std::optional<TtsVoice> pick_tts_voice(const TranslatorSettings& settings) {
    return pick_tts_voice(settings, list_tts_voices());
}

}  // namespace tulmo::core
