#include "audio/mic_voice_types.h"

#include <array>

#include "audio/voicefx/presets.h"

namespace tulmo::core {

bool voice_active(const VoiceChainSettings& s) {
    return s.enabled && (s.clean_on || s.ai_voice.has_value() || !is_neutral_voice(s.clean) ||
                         s.effect != VoiceParams{});
}

std::string_view voice_changer_state_text(std::uint8_t state) {
    static constexpr std::array<std::string_view, 6> kTexts{"off",     "active", "needs_update",
                                                            "waiting", "no_apo", "preview"};
    return state < kTexts.size() ? kTexts[state] : kTexts[0];
}

}  // namespace tulmo::core
