/*
 * Tells whether a settings snapshot alters the voice, and turns a published state byte into its
 * text; both functions depend on nothing but their argument.
 */
#include "audio/mic_voice_types.h"

#include <array>

#include "audio/voicefx/presets.h"

namespace tulmo::core {

bool voice_active(const VoiceFxSnapshot& s) {
    return s.enabled && !(!s.params && !s.ai && is_neutral_voice(s.clean));
}

std::string_view voice_changer_state_text(std::uint8_t state) {
    static constexpr std::array<std::string_view, 6> kTexts{"off",     "active", "needs_update",
                                                            "waiting", "no_apo", "preview"};
    return state < kTexts.size() ? kTexts[state] : kTexts[0];
}

}  // namespace tulmo::core
