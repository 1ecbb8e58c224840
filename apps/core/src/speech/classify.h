#pragma once

// The kind of one sound file: EfficientAT on the power spectrogram of up to
// 30 s after the leading silence; when that is not sure, YAMNet on the
// waveform as a second opinion that can only confirm. Runs on the
// classification thread only, one sound at a time.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/onnx_model.h"

#include "speech/classify_rules.h"

namespace tulmo::core {

// What went wrong: a model that could not be loaded, fed or run (the worker
// pauses classification for it), or anything else (decoding, conversion).
enum class ClassifyErrorClass { ClassifierModelError, Other };
struct ClassifyError {
    ClassifyErrorClass kind = ClassifyErrorClass::Other;
    base::Error error;
};

// The context of every error where a model cannot be loaded or run.
inline constexpr std::string_view kModelNotWorking = "ses türü modeli çalışmıyor";

inline constexpr float kAudibleLevel = 0.0001f;
inline constexpr std::size_t kEfficientAtChunk = 320'000;  // 10 s at 32 kHz
inline constexpr std::size_t kEfficientAtMaxChunks = 3;
inline constexpr std::size_t kYamnetChunk = 160'000;  // 10 s at 16 kHz
inline constexpr std::size_t kYamnetMaxChunks = 6;
inline constexpr std::size_t kYamnetHop = 7680;
inline constexpr std::size_t kYamnetRowSpan = 15'360;

// No kind (silence) is nothing.
std::expected<std::optional<SoundKindResult>, ClassifyError> classify_sound(
    const std::filesystem::path& path);

// The analysed slice of decoded audio, as [first, last) sample indices: from
// the first sample of magnitude at least 0.0001, moved back to the start of
// its frame, for at most 61 seconds. Nothing when no sample is that loud.
std::optional<std::pair<std::size_t, std::size_t>> classify_slice(const engine::DecodedAudio& a);

// ceil(n / 320000), at most 3.
std::size_t efficientat_chunk_count(std::size_t n);
// ceil(m / 160000), at least 1, at most 6.
std::size_t yamnet_chunk_count(std::size_t m);

// Folds one EfficientAT output into the per-class maxima (527, from 0): a
// greater score replaces, a NaN leaves it; values past 527 are ignored.
void fold_class_maxima(std::span<float> maxima, std::span<const float> scores);

// The rows of one YAMNet chunk that are kept: chunk `index` of samples
// `chunk` (160,000, zero-padded), `real` of them from the audio. Fails when
// the output's last dimension is not 521.
base::Status keep_yamnet_rows(std::span<const float> chunk, std::size_t index, std::size_t real,
                              const engine::OnnxOutput& output,
                              std::vector<std::vector<float>>& rows);

// YAMNet's kept rows for mono samples at 16 kHz; errors carry the context
// kModelNotWorking.
base::Result<std::vector<std::vector<float>>> run_yamnet(std::span<const float> mono);

}  // namespace tulmo::core
