/*
 * Turns one recorded capture into a finished turn, for voice translation or for dictation. Both
 * paths check the set-up and the capture, install the speech parts, run whisper once and tidy the
 * transcript, then hand it to the translator or the proofreader if the settings call for it.
 * Outside work goes through SpeechSeams, so other functions can be put in its place. An unusable
 * capture is a successful result holding an error turn with a short code, while a failed step
 * returns an error; only proofreading falls back to the text it was given.
 */
#include "translator/speech_turns.h"

#include <chrono>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "base/log.h"

#include "speech/stt_engine.h"
#include "speech/whisper_run.h"
#include "translator/engine_request.h"
#include "translator/languages.h"
#include "translator/prompts.h"
#include "translator/proofread_checks.h"
#include "translator/text_rules.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNotInstalled = "çevirmen kurulu değil";
constexpr std::string_view kFilesMissing = "çevirmen dosyaları eksik — Ayarlar > Çevirmen'den kur";

// Whisper tends to follow the style of its prompt, so these primers are full of capitals, commas
// and question marks. The Turkish one also shows a separate "de" and an apostrophe before a
// suffix.
constexpr std::string_view kPrimerTr =
    "Merhaba, nasılsın? Ben de iyiyim, teşekkürler. Akşam oyuna giriyor musun? Şu an "
    "İstanbul'dayım ama birazdan eve geçeceğim.";
constexpr std::string_view kPrimerEn =
    "Hi, how are you? I'm good, thanks. Are you getting on the game tonight? I'm out right now, "
    "but I'll be home soon.";

// Whole milliseconds, rounded down. The steady clock does not jump when the system time is
// changed.
std::uint64_t ms_since(Clock::time_point started) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// Leaves the mode at its default; dictation_error_turn sets it for dictation.
TranslatorTurn outcome_turn(std::string error) {
    TranslatorTurn t;
    t.phase = "error";
    t.error = std::move(error);
    return t;
}

// The checks both speech steps run first: the set-up, then the capture.
// A turn when the capture decides, nothing when the step goes on.
base::Result<std::optional<std::string>> first_checks(const TranslatorSettings& settings,
                                                      const engine::DecodedAudio& audio,
                                                      const SpeechSeams& seams) {
    // The set-up comes first, so a missing installation is reported even when the capture is also
    // too short.
    if (!settings.tier) return base::fail(std::string(kNotInstalled));
    // The second argument is true for the Lite tier, which needs no language model.
    if (!seams.installed(settings.stt, *settings.tier == TranslatorTier::Lite))
        return base::fail(std::string(kFilesMissing));
    // Length comes before loudness: a short silent capture is "too_short", not "silent".
    if (capture_seconds(audio) < kMinSpeechSeconds) return std::optional<std::string>("too_short");
    if (audio.samples.empty() || capture_peak(audio) < kMinSpeechPeak)
        return std::optional<std::string>("silent");
    return std::optional<std::string>();
}

bool blank(std::string_view text) { return trim_text_white_space(text).empty(); }

}  // namespace

// Binds the real functions. The lambdas capture nothing, so the result can be copied and kept
// freely.
SpeechSeams default_speech_seams() {
    SpeechSeams s;
    s.installed = [](SttQuality stt, bool lite) {
        if (!whisper_cpu_engine_installed() || !whisper_model_installed(stt)) return false;
        // The whisper parts are required in each tier; only the others also need the llama engine
        // and its model.
        return lite || (llama_engine_installed() && fast_translation_model_installed());
    };
    s.install = [](SttQuality stt) { return install_stt_components(stt); };
    s.whisper = [](const SttPaths& paths, const engine::DecodedAudio& audio,
                   std::string_view language, bool translate, std::optional<std::string> prompt,
                   bool allow_gpu) {
        return whisper_run(paths.engine, paths.model, audio, language, translate, std::move(prompt),
                           allow_gpu);
    };
    s.translate = [](TranslatorTier tier, std::string_view text, std::string_view source,
                     std::string_view target) {
        return translate_text(tier, text, source, target);
    };
    s.ensure_engine = [](TranslatorTier tier, std::string_view source, std::string_view target) {
        return ensure_translator_engine(tier, source, target);
    };
    s.completion = [](std::string_view prompt, std::uint32_t tokens) {
        return engine_completion(prompt, tokens);
    };
    return s;
}

double capture_seconds(const engine::DecodedAudio& audio) {
    // The samples of all channels are stored together: 96000 samples in 2 channels are 48000
    // frames, one second at 48000 Hz. Zero channels count as no frames.
    const std::size_t frames = audio.channels ? audio.samples.size() / audio.channels : 0;
    // A rate of 0 is replaced to avoid dividing by zero.
    const double rate = audio.sample_rate ? double(audio.sample_rate) : 1.0;
    return double(frames) / rate;
}

// The largest absolute sample. An empty capture, or one of NaN only, gives 0.
float capture_peak(const engine::DecodedAudio& audio) {
    float peak = 0.0f;
    for (float s : audio.samples) {
        const float m = std::fabs(s);
        if (m > peak) peak = m;  // false for NaN
    }
    return peak;
}

base::Result<TranslatorTurn> run_voice_translator_stt(const TranslatorSettings& settings,
                                                      const engine::DecodedAudio& audio,
                                                      const SpeechSeams& seams) {
    // Two exits in one line: TULMO_TRY returns a set-up error, and a filled optional ends the turn
    // with its code.
    if (auto decided = TULMO_TRY(first_checks(settings, audio, seams)))
        return outcome_turn(std::move(*decided));
    // The tier is set here, since first_checks fails without one.
    const TranslatorTier tier = *settings.tier;
    const SttPaths paths = TULMO_TRY(seams.install(settings.stt));

    const auto stt_started = Clock::now();
    // Whisper can translate by itself, but only into English, so this is the one pair the Lite
    // tier translates. The source "auto" counts as not English.
    const bool whisper_translates =
        tier == TranslatorTier::Lite && settings.target == "en" && settings.source != "en";
    Transcript heard_raw =
        TULMO_TRY(seams.whisper(paths, audio, settings.source, whisper_translates, std::nullopt,
                                tier == TranslatorTier::Gpu));
    const std::uint64_t stt_ms = ms_since(stt_started);
    if (blank(heard_raw.text)) {
        TranslatorTurn t = outcome_turn("no_speech");
        // The time is kept although there is no text, because whisper did run.
        t.stt_ms = stt_ms;
        return t;
    }
    // With "auto", the language whisper detected decides from here on, also whether a translation
    // is needed.
    const std::string source = settings.source == "auto" ? heard_raw.lang : settings.source;

    const auto mt_started = Clock::now();
    std::optional<std::string> heard = finish_sentence(heard_raw.text, source);
    std::string text;
    if (whisper_translates) {
        text = finish_sentence(heard_raw.text, "en");
        // Whisper gave only the English text, so there are no original words to show.
        heard.reset();
    } else if (source == settings.target || tier == TranslatorTier::Lite) {
        // Nothing is translated here, so the transcript itself is the result and `heard` is
        // emptied rather than holding the same text.
        text = std::move(*heard);
        heard.reset();
    } else {
        // A failed translation ends the turn with an error, and the transcript is not returned.
        auto translation = TULMO_TRY(seams.translate(tier, *heard, source, settings.target));
        text = finish_sentence(translation, settings.target);
    }
    const std::uint64_t mt_ms = ms_since(mt_started);
    // Logs the length in scalars, not bytes, and leaves the spoken text itself out.
    base::logf("çevirmen: {}→{} {} karakter, yazıya dökme {} ms, çeviri {} ms", source,
               settings.target, text_scalars(text).size(), stt_ms, mt_ms);

    TranslatorTurn turn;
    turn.phase = "done";
    turn.stt_ms = stt_ms;
    turn.mt_ms = mt_ms;
    turn.heard = std::move(heard);
    turn.text = std::move(text);
    turn.source = source;
    turn.target = settings.target;
    return turn;
}

TranslatorTurn dictation_error_turn(std::string code, std::optional<std::uint64_t> stt_ms) {
    TranslatorTurn t = outcome_turn(std::move(code));
    t.mode = "dictate";
    t.stt_ms = stt_ms;
    return t;
}

// An unlisted language gets an empty view, which becomes an empty prompt rather than none.
std::string_view dictation_primer(std::string_view lang) {
    if (lang == "tr") return kPrimerTr;
    if (lang == "en") return kPrimerEn;
    return {};
}

base::Result<TranslatorTurn> run_dictation_stt(const TranslatorSettings& settings,
                                               const engine::DecodedAudio& audio,
                                               const SpeechSeams& seams) {
    if (auto decided = TULMO_TRY(first_checks(settings, audio, seams)))
        return dictation_error_turn(std::move(*decided), std::nullopt);
    const TranslatorTier tier = *settings.tier;
    // An unknown dictation language falls back to Turkish.
    const std::string lang =
        translation_language_name(settings.dictate_lang) ? settings.dictate_lang : "tr";
    // Stays empty when the wish is missing, unknown or the spoken language itself. Each of these
    // means plain dictation, not an error.
    std::optional<std::string> target;
    if (settings.dictate_target && *settings.dictate_target != lang &&
        translation_language_name(*settings.dictate_target))
        target = *settings.dictate_target;
    // Decided before the install and the whisper run, since the Lite tier could not deliver this
    // target anyway.
    if (tier == TranslatorTier::Lite && target && *target != "en")
        return dictation_error_turn("lite_only_en", std::nullopt);
    const SttPaths paths = TULMO_TRY(seams.install(settings.stt));

    const auto stt_started = Clock::now();
    // An empty target does not equal "en", so plain dictation is never sent down this path.
    const bool whisper_translates = tier == TranslatorTier::Lite && target == "en";
    std::optional<std::string> prompt;
    // The primer is in the spoken language, while a translating run writes English, so that run
    // gets no prompt.
    if (!whisper_translates) prompt = std::string(dictation_primer(lang));
    Transcript raw = TULMO_TRY(seams.whisper(paths, audio, lang, whisper_translates,
                                             std::move(prompt), tier == TranslatorTier::Gpu));
    const std::uint64_t stt_ms = ms_since(stt_started);
    if (blank(raw.text)) return dictation_error_turn("no_speech", stt_ms);

    const auto clean_started = Clock::now();
    // Kept unchanged from here on: it is the input of the proofreader or the translator, and the
    // text to compare with afterwards.
    const std::string first = finish_sentence(fix_turkish_dictation(raw.text, lang), lang);
    TranslatorTurn turn;
    turn.phase = "done";
    turn.mode = "dictate";
    turn.stt_ms = stt_ms;
    turn.source = lang;
    if (!target) {
        std::string proofread = first;
        bool ai = false;
        if (tier != TranslatorTier::Lite && settings.dictate_fix)
            std::tie(proofread, ai) = proofread_text(tier, first, lang, seams);
        // The rules run once more because the model's spelling has not been through them yet.
        std::string text = finish_sentence(fix_turkish_dictation(proofread, lang), lang);
        turn.mt_ms = ms_since(clean_started);
        base::logf("sesle yaz: {} {} karakter, yazıya dökme {} ms, düzeltme {} ms{}", lang,
                   text_scalars(text).size(), stt_ms, *turn.mt_ms, ai ? " (yapay zekâ)" : "");
        // Set only when the model's pass changed something, so a filled `heard` means the text
        // differs from it.
        if (ai && text != first) turn.heard = first;
        turn.text = std::move(text);
        turn.target = lang;
        return turn;
    }
    std::string text;
    if (whisper_translates) {
        // Starts from the raw text, which is already English; `first` was tidied by the rules of
        // the spoken language.
        text = finish_sentence(raw.text, "en");
    } else {
        auto translation = TULMO_TRY(seams.translate(tier, first, lang, *target));
        text = finish_sentence(translation, *target);
        turn.heard = first;
    }
    turn.mt_ms = ms_since(clean_started);
    base::logf("sesle yaz: {}→{} {} karakter, yazıya dökme {} ms, çeviri {} ms", lang, *target,
               text_scalars(text).size(), stt_ms, *turn.mt_ms);
    turn.text = std::move(text);
    turn.target = *target;
    return turn;
}

// Returns the text to use and whether the model's version was taken. A failure is logged and gives
// the input back, so dictation still succeeds without the engine.
std::pair<std::string, bool> proofread_text(TranslatorTier tier, std::string_view text,
                                            std::string_view lang, const SpeechSeams& seams) {
    auto not_working = [&](const base::Error& e) {
        base::logf("sesle yaz: yazım düzeltmesi çalışmadı: {}", e.text());
        return std::pair<std::string, bool>{std::string(text), false};
    };
    // "fix" stands in the place of the target language and asks for the proofreading set-up.
    if (auto ready = seams.ensure_engine(tier, lang, "fix"); !ready)
        return not_working(ready.error());
    std::string prompt = build_proofread_prompt(lang);
    prompt += trim_text_white_space(text);
    // Closes the user's turn and opens the model's, so that the model answers instead of
    // continuing the text.
    prompt += "<end_of_turn>\n<start_of_turn>model\n";
    auto answer = seams.completion(prompt, kTranslateTokens);
    // An engine stopped since it was made ready answers "çeviri motoru kapalı".
    if (!answer) return not_working(answer.error());
    const std::string cleaned = clean_model_output(*answer);
    // Both steps must agree: the words align, and at most a quarter of the longer key changed.
    // Otherwise the whole answer is dropped.
    if (auto merged = merge_proofread_words(text, cleaned);
        merged && proofread_close_enough(text, *merged))
        return {std::move(*merged), true};
    base::log_line("sesle yaz: yazım düzeltmesi anlamı değiştirdi, ham metin kullanıldı");
    return {std::string(text), false};
}

// The strings are taken by value but the seams by reference, so a caller that runs this on another
// thread must keep the seams alive until it ends.
void warm_translator_engine(std::string source, std::string target, TranslatorTier tier,
                            const SpeechSeams& seams) {
    if (auto ready = seams.ensure_engine(tier, source, target); !ready)
        base::logf("çevirmen: motor ısınamadı: {}", ready.error().text());
}

}  // namespace tulmo::core
