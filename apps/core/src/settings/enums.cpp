/*
 * Turns the settings enumerations into their stored words and back, and steps the play target.
 * Most words come from the JsonEnum lists in the header, which are indexed by enumerator value, so
 * both must keep the same order.
 */
#include "settings/enums.h"

#include <string>

namespace tulmo::core {

using base::Json;

base::Json play_target_to_json(PlayTarget target) {
    return Json(std::string(base::enum_word(target)));
}

base::Json translator_tier_to_json(TranslatorTier tier) {
    return Json(std::string(base::enum_word(tier)));
}

base::Result<TranslatorTier> translator_tier_from_json(base::Json v) {
    return base::read_enum<TranslatorTier>(std::move(v));
}

base::Result<SttQuality> stt_quality_from_json(base::Json v) {
    return base::read_enum<SttQuality>(std::move(v));
}

std::string_view stt_quality_title(SttQuality quality) {
    switch (quality) {
        case SttQuality::Fast:
            return "Fast";
        case SttQuality::Balanced:
            return "Balanced";
        case SttQuality::Best:
            return "Best";
    }
    // Reached only by a value outside the three enumerators.
    return "Fast";
}

void put_quality_field(base::Json& object, std::string_view key, SttQuality quality) {
    object[std::string(key)] = std::string(base::enum_word(quality));
}

void put_mic_route_field(base::Json& object, std::string_view key, MicRoute route) {
    // These words are spelled out here, so a change to the MicRoute word list must be repeated;
    // any value but Cable gives "apo".
    object[std::string(key)] = route == MicRoute::Cable ? "cable" : "apo";
}

void put_record_source_field(base::Json& object, std::string_view key, RecordSource source) {
    // The value is the index into the words: App is 3 and gives "app". A value past the end falls
    // back to "speaker".
    auto i = static_cast<std::size_t>(source);
    constexpr auto& words = base::JsonEnum<RecordSource>::words;
    object[std::string(key)] = std::string(i < words.size() ? words[i] : words[0]);
}

PlayTarget next_play_target(PlayTarget target) {
    switch (target) {
        case PlayTarget::Both:
            return PlayTarget::Mic;
        case PlayTarget::Mic:
            return PlayTarget::Speaker;
        // Speaker wraps round to Both here, as does any unknown value.
        default:
            return PlayTarget::Both;
    }
}

}  // namespace tulmo::core
