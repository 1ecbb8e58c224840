/*
 * Turns copied or typed text into a finished translator turn. Both entry points first refuse a
 * set-up without a tier, with the Lite tier or with files missing, so the engine is not started in
 * vain. The text then goes through the translation engine, and the answer is capitalised and given
 * its end mark in the language it was translated into. Clipboard text runs from the foreign
 * language into the user's own and is cut and filtered beforehand; typed text runs the other way
 * and is sent whole.
 */
#include "translator/text_translation.h"

#include <chrono>
#include <string>

#include "base/unicode.h"

#include "speech/stt_engine.h"
#include "translator/languages.h"
#include "translator/text_rules.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

// Counted before links and code are filtered out, so dropped words use up the limit too.
constexpr std::size_t kClipboardScalars = 1000;

base::Status installed_check(const TranslatorSettings& settings) {
    if (!whisper_cpu_engine_installed() || !whisper_model_installed(settings.stt) ||
        !llama_engine_installed() || !fast_translation_model_installed())
        return base::fail("çevirmen dosyaları eksik");
    return {};
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
}

// The first `n` scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < n && end < text.size(); ++i) {
        // A length of 0 marks a byte that starts no sequence; counting it as one byte keeps the
        // loop moving. For "şa" and n = 1 the result is the two bytes of "ş".
        std::size_t len = base::utf8_sequence_length(text, end);
        end += len == 0 ? 1 : len;
    }
    return text.substr(0, end);
}

}  // namespace

// With source "auto" and a dictation language that has no known name, own becomes "tr". If the
// target is "tr" as well, foreign becomes "en", so the two differ.
ClipboardLanguages clipboard_languages(const TranslatorSettings& settings) {
    ClipboardLanguages out;
    out.own = settings.source;
    if (settings.source == "auto")
        out.own = translation_language_name(settings.dictate_lang) ? settings.dictate_lang : "tr";
    out.foreign = settings.target == out.own ? "en" : settings.target;
    return out;
}

base::Result<TranslatorTurn> translate_clipboard_text(std::string_view text,
                                                      const TranslatorSettings& settings) {
    if (!settings.tier) return base::fail("çevirmen kurulu değil");
    if (*settings.tier == TranslatorTier::Lite)
        return base::fail(
            "hafif kurulumda çeviri modeli yok (panodakini çevirmek için kademeyi değiştir)");
    TULMO_CHECK(installed_check(settings));
    // Trimmed before the cut, so that leading blanks do not use up the limit.
    std::string_view cut = first_scalars(trim_text_white_space(text), kClipboardScalars);
    if (cut.empty()) return base::fail("panoda metin yok — önce mesajı kopyala (Ctrl+C)");
    auto filtered = clipboard_translatable_text(cut);
    if (!filtered)
        return base::fail("panoda çevrilecek yazı yok (bağlantı, dosya yolu ya da kod çevrilmez)");
    const ClipboardLanguages langs = clipboard_languages(settings);
    // The measured time includes starting the engine when it is not yet warm, because
    // translate_text does that itself.
    const auto started = std::chrono::steady_clock::now();
    auto translation =
        TULMO_TRY(translate_text(*settings.tier, *filtered, langs.foreign, langs.own));
    TranslatorTurn turn;
    turn.phase = "done";
    turn.mode = "read";
    turn.heard = *filtered;
    turn.text = finish_sentence(translation, langs.own);
    turn.source = langs.foreign;
    turn.target = langs.own;
    turn.mt_ms = ms_since(started);
    return turn;
}

base::Result<TranslatorTurn> translate_typed_text(std::string_view text,
                                                  const TranslatorSettings& settings) {
    if (!settings.tier) return base::fail("çevirmen kurulu değil");
    if (*settings.tier == TranslatorTier::Lite)
        return base::fail(
            "hafif kurulumda yazı çevirisi yok (çeviri yalnız konuşmada, whisper ile)");
    TULMO_CHECK(installed_check(settings));
    // "auto" means Turkish here; the dictation language is not consulted as it is for the
    // clipboard.
    const std::string source = settings.source == "auto" ? "tr" : settings.source;
    const auto started = std::chrono::steady_clock::now();
    auto translation = TULMO_TRY(translate_text(*settings.tier, text, source, settings.target));
    TranslatorTurn turn;
    turn.phase = "done";
    turn.heard = std::string(trim_text_white_space(text));
    turn.text = finish_sentence(translation, settings.target);
    turn.source = source;
    turn.target = settings.target;
    turn.mt_ms = ms_since(started);
    return turn;
}

}  // namespace tulmo::core
