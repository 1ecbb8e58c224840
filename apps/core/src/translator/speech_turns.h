#pragma once

// The speech steps of a push-to-talk turn: what the user said, recognised
// and then translated (the voice translator) or cleaned up, proofread or
// translated (dictation). Both run on their caller's thread without the
// Controller lock; the engine lock is taken inside the engine calls.
//
// The whisper run and the engine sit behind SpeechSeams, so that the
// outcomes can be checked without processes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "engine/audio.h"

#include "protocol/results_speech.h"
#include "settings/translator_settings.h"
#include "speech/stt_install.h"
#include "store/transcripts.h"

namespace tulmo::core {

// What a speech step asks of the outside world.
struct SpeechSeams {
    // The set-up is complete: the CPU build of whisper and the model of
    // `stt`, and, unless `lite`, the engine and the base translation model.
    std::function<bool(SttQuality stt, bool lite)> installed;
    // Puts back what vanished since the check; the engine and model paths.
    std::function<base::Result<SttPaths>(SttQuality stt)> install;
    std::function<base::Result<Transcript>(const SttPaths& paths, const engine::DecodedAudio& audio,
                                           std::string_view language, bool translate,
                                           std::optional<std::string> prompt, bool allow_gpu)>
        whisper;
    std::function<base::Result<std::string>(TranslatorTier tier, std::string_view text,
                                            std::string_view source, std::string_view target)>
        translate;
    std::function<base::Status(TranslatorTier tier, std::string_view source,
                               std::string_view target)>
        ensure_engine;
    // One completion on the running engine ("çeviri motoru kapalı" when it
    // is not running).
    std::function<base::Result<std::string>(std::string_view prompt, std::uint32_t tokens)>
        completion;
};
// The real ones: the tools folder, whisper-cli and the llama-server engine.
SpeechSeams default_speech_seams();

// Shortest capture that is recognised, and the quietest peak.
inline constexpr double kMinSpeechSeconds = 0.35;
inline constexpr float kMinSpeechPeak = 0.01f;

// The capture's length in seconds (0 without channels; a rate of 0 counts
// as 1) and its largest magnitude (NaN samples ignored).
double capture_seconds(const engine::DecodedAudio& audio);
float capture_peak(const engine::DecodedAudio& audio);

// The voice translator's turn for a capture.
base::Result<TranslatorTurn> run_voice_translator_stt(
    const TranslatorSettings& settings, const engine::DecodedAudio& audio,
    const SpeechSeams& seams = default_speech_seams());

// The dictation's turn for a capture (mode "dictate").
base::Result<TranslatorTurn> run_dictation_stt(const TranslatorSettings& settings,
                                               const engine::DecodedAudio& audio,
                                               const SpeechSeams& seams = default_speech_seams());

// A dictation turn "error" with the outcome word `code`.
TranslatorTurn dictation_error_turn(std::string code, std::optional<std::uint64_t> stt_ms);

// The model's correction of a dictated text when it still says the same,
// with true; otherwise the text as given and false (never an error).
std::pair<std::string, bool> proofread_text(TranslatorTier tier, std::string_view text,
                                            std::string_view lang,
                                            const SpeechSeams& seams = default_speech_seams());

// The primer whisper is given for a dictation in `lang` (empty for the
// languages without one).
std::string_view dictation_primer(std::string_view lang);

// The body of "tulmo-mt-warm": starts and primes the engine for a pair; a
// failure is only logged.
void warm_translator_engine(std::string source, std::string target, TranslatorTier tier,
                            const SpeechSeams& seams = default_speech_seams());

}  // namespace tulmo::core
