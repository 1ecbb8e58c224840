#pragma once

// The 16-bit PCM WAV writer: the editor's recordings and grabs, undo
// snapshots, layers and export's WAV branch all write through it.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::engine {

// One float sample as 16 bits: limited to -1..1, times 32767, rounded half
// away from zero; NaN gives 0. Full scale is ±32767, -32768 never occurs.
// Inline and without a library call: exports run it on every sample.
inline std::int16_t sample_to_i16(float s) {
    // Selects rather than branches, so that a loop over samples can run on
    // several at once.
    float c = s == s ? s : 0.0f;
    c = c < -1.0f ? -1.0f : c;
    c = c > 1.0f ? 1.0f : c;
    // A float times 32767 is exact in a double, and so is adding one half
    // wherever the sum could reach the next whole number: truncating the sum
    // rounds half away from zero exactly.
    double x = static_cast<double>(c) * 32767.0;
    return static_cast<std::int16_t>(static_cast<int>(x + (x < 0 ? -0.5 : 0.5)));
}

// Writes `audio` to `path` (created or truncated) as a 44-byte-header PCM WAV
// file with the audio's rate and channel count. Errors: "geçersiz ses biçimi"
// (rate or channels 0), "dosya oluşturulamadı: {}" over the system's error,
// the system's error when writing fails (a partly written file stays), and
// "ses bir WAV dosyasına sığmayacak kadar uzun" when the sizes do not fit the
// header's 32-bit fields.
base::Status write_wav_file(const DecodedAudio& audio, const std::filesystem::path& path);

}  // namespace tulmo::engine
