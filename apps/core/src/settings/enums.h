#pragma once

// The enumerations of the settings, each stored as one lowercase word. The
// values are in declaration order (the target hotkey steps through
// `PlayTarget` in this order); words are compared byte for byte.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/json_read.h"
#include "engine/voice/params.h"

namespace tulmo::core {

enum class PlayTarget : std::uint8_t { Both, Mic, Speaker };
enum class MicRoute : std::uint8_t { Apo, Cable };
enum class ModifierGuard : std::uint8_t { Smart, Strict, Off };
enum class DuckLevel : std::uint8_t { Off, Half, Most, Mute };
enum class RecordSource : std::uint8_t { Speaker, Mic, Both, App, AllExcept };
enum class SttQuality : std::uint8_t { Fast, Balanced, Best };
enum class TranslatorTier : std::uint8_t { Gpu, Cpu, Lite };
enum class TranslatorOutput : std::uint8_t { Clipboard, Voice, Both, Type };
enum class HoldMode : std::uint8_t { Hold, Toggle };
enum class CardPos : std::uint8_t { Top, TopLeft, TopRight, Bottom };
using engine::CleanEngine;

// The JSON string of a target: "both", "mic" or "speaker".
base::Json play_target_to_json(PlayTarget target);
// The JSON string of a tier: "gpu", "cpu" or "lite".
base::Json translator_tier_to_json(TranslatorTier tier);
// One tier word ("gpu", "cpu", "lite") as text or as a one-key object.
base::Result<TranslatorTier> translator_tier_from_json(base::Json v);
// One quality word ("fast", "balanced", "best") as text or as a one-key object.
base::Result<SttQuality> stt_quality_from_json(base::Json v);

// The quality as the log lines name it: "Fast", "Balanced" or "Best".
std::string_view stt_quality_title(SttQuality quality);

// Inserts `key` with the enumeration's word into an object under construction.
void put_quality_field(base::Json& object, std::string_view key, SttQuality quality);
void put_mic_route_field(base::Json& object, std::string_view key, MicRoute route);
void put_record_source_field(base::Json& object, std::string_view key, RecordSource source);

// The next target in declaration order; after "speaker" comes "both".
PlayTarget next_play_target(PlayTarget target);

}  // namespace tulmo::core

template <>
struct tulmo::base::JsonEnum<tulmo::core::PlayTarget> {
    static constexpr std::array<std::string_view, 3> words{"both", "mic", "speaker"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::MicRoute> {
    static constexpr std::array<std::string_view, 2> words{"apo", "cable"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::ModifierGuard> {
    static constexpr std::array<std::string_view, 3> words{"smart", "strict", "off"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::DuckLevel> {
    static constexpr std::array<std::string_view, 4> words{"off", "half", "most", "mute"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::RecordSource> {
    static constexpr std::array<std::string_view, 5> words{"speaker", "mic", "both", "app",
                                                           "all_except"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::SttQuality> {
    static constexpr std::array<std::string_view, 3> words{"fast", "balanced", "best"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::TranslatorTier> {
    static constexpr std::array<std::string_view, 3> words{"gpu", "cpu", "lite"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::TranslatorOutput> {
    static constexpr std::array<std::string_view, 4> words{"clipboard", "voice", "both", "type"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::HoldMode> {
    static constexpr std::array<std::string_view, 2> words{"hold", "toggle"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::CardPos> {
    static constexpr std::array<std::string_view, 4> words{"top", "top_left", "top_right",
                                                           "bottom"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::CleanEngine> {
    static constexpr std::array<std::string_view, 2> words{"ai", "light"};
};
