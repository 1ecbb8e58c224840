/*
 * Turns the score vectors of two audio models into a music, speech or effect verdict with a
 * sureness flag. One path reads a single score vector by class index and takes the first threshold
 * rule that fits. The other lets every row vote for its strongest group, then weighs the vote
 * fractions against the mean music score. The paths share the maximum that skips NaN and do not
 * call each other; combining their verdicts is left to the caller.
 */
#include "speech/classify_rules.h"

#include <cmath>
#include <initializer_list>

namespace tulmo::core {

namespace {

float at(std::span<const float> s, std::size_t i) { return i < s.size() ? s[i] : 0.0f; }

// The larger of the two, a NaN candidate skipped.
float larger(float current, float candidate) {
    return !std::isnan(candidate) && candidate > current ? candidate : current;
}

bool in_speech_range(std::size_t i) { return i <= 5; }
bool in_music_range(std::size_t i) { return (i >= 24 && i <= 32) || (i >= 132 && i <= 276); }

}  // namespace

std::string_view sound_kind_text(SoundKind kind) {
    switch (kind) {
        case SoundKind::Music:
            return "music";
        case SoundKind::Speech:
            return "speech";
        case SoundKind::Effect:
            break;
    }
    return "effect";
}

SoundKindResult efficientat_kind(std::span<const float> s) {
    // Read without larger(), so a NaN speech score stays NaN. It fails every comparison below,
    // which leaves Music unsure or ends in Effect unsure.
    const float speech = at(s, 0);
    float singing = 0.0f;
    for (std::size_t i : {27, 28, 29, 32, 33, 34, 36, 37}) singing = larger(singing, at(s, i));
    const float music = larger(at(s, 137), singing);

    SoundKindResult r;
    r.speech = speech;
    r.music = music;
    // Speech must also match the best singing score: 0.65 against singing at 0.7 falls through to
    // Music, unsure because speech is not under 0.35.
    if (speech >= 0.6f && speech >= singing) {
        r.kind = SoundKind::Speech;
        r.sure = speech >= 0.7f;
    } else if (music >= 0.5f) {
        r.kind = SoundKind::Music;
        r.sure = music >= 0.6f && speech < 0.35f;
    } else if (speech >= 0.45f) {
        r.kind = SoundKind::Speech;
        r.sure = false;
    } else {
        r.kind = SoundKind::Effect;
        r.sure = music < 0.3f && speech < 0.3f;
    }
    return r;
}

std::optional<YamnetOpinion> yamnet_kind(std::span<const std::vector<float>> rows) {
    if (rows.empty()) return std::nullopt;
    std::size_t speech_votes = 0, music_votes = 0, other_votes = 0;
    float music_sum = 0.0f;
    for (const auto& r : rows) {
        float speech = 0.0f, music = 0.0f, other = 0.0f;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (in_speech_range(i)) {
                speech = larger(speech, r[i]);
            } else if (in_music_range(i)) {
                music = larger(music, r[i]);
            } else {
                other = larger(other, r[i]);
            }
        }
        // Ties go to speech first, then to music.
        if (speech >= music && speech >= other) {
            ++speech_votes;
        } else if (music >= other) {
            ++music_votes;
        } else {
            ++other_votes;
        }
        music_sum += music;
    }
    const auto n = float(rows.size());
    const float S = float(speech_votes) / n;
    const float M = float(music_votes) / n;
    const float O = float(other_votes) / n;
    const float mean = music_sum / n;
    // Must run before the speech rule. Speech votes count half, so even S = 1 with M = 0 reaches
    // 0.5 and becomes Music once the mean is 0.3.
    if (mean >= 0.3f && 0.5f * S + M >= 0.5f)
        return YamnetOpinion{SoundKind::Music, M >= 0.8f || (mean >= 0.45f && M >= 0.5f)};
    if (S >= 0.5f) return YamnetOpinion{SoundKind::Speech, S >= 0.8f && mean < 0.15f};
    if (M >= 0.5f) return YamnetOpinion{SoundKind::Music, M >= 0.8f};
    return YamnetOpinion{SoundKind::Effect, O >= 0.7f};
}

}  // namespace tulmo::core
