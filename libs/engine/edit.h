#pragma once

// The sound editor's operations on decoded audio at the sound's own rate and
// channel count: keeping chosen parts (trim), rendering effects over a
// selection and splicing the result back, and the peak envelope the editor
// draws. Pure functions of their inputs, run on the caller's thread.
//
// Times are milliseconds; a time becomes the frame ms / 1000 × rate rounded to
// the nearest integer (halves away from zero), negative times giving 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/effects.h"

namespace tulmo::engine {

// (start_ms, end_ms)
using TimeRange = std::pair<double, double>;

// Fade at both edges of every kept piece, so no cut clicks.
inline constexpr double kTrimFadeMs = 5.0;

// The frame of a time, saturating to the unsigned 64-bit range.
std::uint64_t ms_to_frame(double ms, std::uint32_t rate);

// The kept ranges one after another, in list order (they may overlap or come
// in any order), each faded in and out linearly over min(fade, half the
// piece). Errors: "en az bir parça kalmalı" (no ranges), "geçersiz parça:
// {start}–{end} ms" (an end not after its start), "seçim boş" (nothing kept),
// and the render budget's memory error when the result would pass the
// engine's sample limit.
base::Result<DecodedAudio> trim_keep_ranges(const DecodedAudio& audio,
                                            std::span<const TimeRange> ranges, double fade_ms);

// The effects rendered over the selection (the whole sound without one) and
// spliced back with 5 ms crossfades where the selection meets untouched
// audio. Errors: "ses boş", "seçili bölge boş", "efekt kanal sayısını
// beklenmedik biçimde değiştirdi", the render budget's errors and the
// renderer's own.
base::Result<DecodedAudio> apply_effects_to_selection(const DecodedAudio& audio,
                                                      std::optional<TimeRange> selection,
                                                      const Effects& effects);

// The largest absolute sample (NaN ignored) of each of `buckets` equal
// stretches of the audio; all zeros when there is no whole frame.
std::vector<float> compute_peaks(std::span<const float> samples, std::uint32_t channels,
                                 std::size_t buckets);

}  // namespace tulmo::engine
