#pragma once

// The clip effects a library sound carries: a pitch shift, a speed change and
// thirteen more, all rendered offline before the sound becomes a clip. Every
// value outside its range is brought into it by `clamp_effects`, never refused.
// The fields are in the record's own order; their names are the JSON keys.

#include <cstdint>

namespace tulmo::engine {

struct Effects {
    float semitones = 0.0f;         // −12 … 12, pitch shift
    float speed = 1.0f;             // 0.5 … 2, the length is divided by it
    float reverb = 0.0f;            // 0 … 1
    float bass = 0.0f;              // −12 … 12 dB, low shelf
    float treble = 0.0f;            // −12 … 12 dB, high shelf
    float gain = 0.0f;              // −24 … 12 dB
    float radio = 0.0f;             // 0 … 1, band-limited saturated mix
    std::uint32_t fade_in_ms = 0;   // 0 … 10000
    std::uint32_t fade_out_ms = 0;  // 0 … 10000
    float tremolo = 0.0f;           // 0 … 1
    float chorus = 0.0f;            // 0 … 1
    float drive = 0.0f;             // 0 … 1
    float swirl = 0.0f;             // 0 … 1, auto-pan depth
    float muffle = 0.0f;            // 0 … 1, low-pass amount
    bool reverse = false;

    bool operator==(const Effects&) const = default;
};

// The neutral record: what a sound without (readable) stored effects has.
inline constexpr Effects kNeutralEffects{};

// Every field held to its range; `reverse` copied. Each bound is applied as a
// minimum or maximum, so an out-of-range value moves to the nearest bound and
// a NaN (which no bound admits) ends on the lower bound.
Effects clamp_effects(const Effects& e);

}  // namespace tulmo::engine
