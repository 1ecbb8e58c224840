#pragma once

// The decisions of sound-kind classification on the models' scores. Every
// comparison is in 32-bit floats (thresholds, scores, fractions and means
// alike): that decides the boundaries.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tulmo::core {

enum class SoundKind { Music, Speech, Effect };

// "music", "speech", "effect".
std::string_view sound_kind_text(SoundKind kind);

struct SoundKindResult {
    float speech = 0.0f;  // EfficientAT's speech score
    float music = 0.0f;   // EfficientAT's music score (singing included)
    SoundKind kind = SoundKind::Effect;
    bool sure = false;
    bool confirmed = false;  // YAMNet agreed and made it sure
};

inline constexpr std::size_t kEfficientAtClasses = 527;
inline constexpr std::size_t kYamnetClasses = 521;
inline constexpr std::size_t kYamnetSilence = 494;

// On the 527 per-class maxima in AudioSet order (fewer read as 0).
SoundKindResult efficientat_kind(std::span<const float> scores);

// YAMNet's opinion: a kind and whether it is sure.
struct YamnetOpinion {
    SoundKind kind = SoundKind::Effect;
    bool sure = false;
};
// On the kept rows of 521 scores each; no rows give no opinion.
std::optional<YamnetOpinion> yamnet_kind(std::span<const std::vector<float>> rows);

}  // namespace tulmo::core
