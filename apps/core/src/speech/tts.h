#pragma once

// Text to speech: the installed voices, and a text spoken into a WAV file.
// Both run on the caller's thread and block it; callers hold no Controller
// lock. The synthesiser is espeak-ng's in production, a fake in tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/speech/synthesizer.h"

#include "protocol/results_speech.h"

namespace tulmo::core {

// At most this many characters (scalar values of the trimmed text).
inline constexpr std::size_t kTtsMaxChars = 1000;

// The voices in the synthesiser's order; [] when none is installed.
base::Result<std::vector<TtsVoice>> list_tts_voices(platform::SpeechSynthesizer& synth);
base::Result<std::vector<TtsVoice>> list_tts_voices();

// Speaks the trimmed `text` with `voice_id` (absent: the default voice) at
// `rate` (clamped to 0.5 ... 2.0) into `out` (created or emptied, 0600): a
// RIFF/WAVE file of 16-bit mono PCM. No file is left behind on a failure
// before the write.
base::Status speak_text(platform::SpeechSynthesizer& synth, std::string_view text,
                        const std::optional<std::string>& voice_id, double rate,
                        const std::filesystem::path& out);
base::Status speak_text(std::string_view text, const std::optional<std::string>& voice_id,
                        double rate, const std::filesystem::path& out);

// The 44-byte RIFF/WAVE header and the samples, little-endian.
std::string wav_bytes(const platform::SpeechSamples& pcm);

}  // namespace tulmo::core
