#pragma once

// Getting any decoded signal into the one form the mixers play: channel
// conversion, sample-rate conversion, the render budget and clip preparation.
// All of it runs on the caller's thread (never a real-time one), reads its
// inputs only and returns new data, so any number of calls may run at once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/effects.h"

namespace tulmo::engine {

// Most samples a clip (or a rendering on the way to one) may hold: 512 MiB of
// floats, about 23 minutes of 48 kHz stereo.
inline constexpr double kMaxRenderSamples = 134217728.0;

// Input frames the resampler is asked to take per chunk.
inline constexpr std::size_t kResampleChunk = 1024;

// To `channels` channels (1 to 8) at the same rate. Equal counts copy;
// otherwise every whole frame is averaged to mono (a trailing partial frame is
// dropped) and the mono value is repeated in every output channel. There is no
// down-mix matrix: 5.1 to stereo puts the average of all six channels on both
// sides. Never fails.
DecodedAudio convert_channels(const DecodedAudio& audio, std::uint16_t channels);

// To `rate` Hz with the FFT resampler (convert_resampler.h): exactly
// ceil(frames × rate / audio.sample_rate) frames, the filter's delay removed.
// Equal rates copy; no channels or less than one frame gives the samples
// labelled with the new rate. Errors: "örnekleyici oluşturulamadı" (a rate of
// 0 or a converter that cannot be made), "yeniden örnekleme" (the output does
// not fit in memory), each over the cause.
base::Result<DecodedAudio> resample_audio(const DecodedAudio& audio, std::uint32_t rate);

// Interleaved samples that someone else holds (a slice of decoded audio).
struct AudioView {
    std::span<const float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};
// The same on a view, so that a slice is converted without being copied first.
base::Result<DecodedAudio> resample_audio(const AudioView& audio, std::uint32_t rate);

// Refuses, before anything is allocated, a rendering of `effects` onto the
// audio whose predicted size, or that of the clip made from it, exceeds
// kMaxRenderSamples: "ses için bellek ayrılamadı (dosya çok büyük ya da bellek
// yetersiz)". A rate of 0, a channel count outside 1 to 8 or a partial frame
// is "geçersiz ses biçimi". The effects are clamped first.
base::Status check_render_budget(const DecodedAudio& audio, const Effects& effects);
// The same on a signal's shape alone: `samples` interleaved samples.
base::Status check_render_budget(std::size_t samples, std::uint32_t rate, std::uint16_t channels,
                                 const Effects& effects);

// A playable clip: the budget checked with neutral effects, then 2 channels at
// 48000 Hz; the samples land in the clip's block without a further copy.
// Errors of the budget check and of resample_audio pass unchanged.
base::Result<Clip> prepare_clip(const DecodedAudio& audio);
// The same on a signal the caller gives up: 2 channels at 48000 Hz become the
// clip's block as they are, without a copy; any other signal is let go as
// soon as it is converted.
base::Result<Clip> prepare_clip(DecodedAudio&& audio);

}  // namespace tulmo::engine
