#include "translator/text_translation.h"

#include <chrono>
#include <string>

#include "speech/stt_engine.h"
#include "translator/text_rules.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {

base::Result<TranslatorTurn> translate_typed_text(std::string_view text,
                                                  const TranslatorSettings& settings) {
    if (!settings.tier) return base::fail("çevirmen kurulu değil");
    if (*settings.tier == TranslatorTier::Lite)
        return base::fail(
            "hafif kurulumda yazı çevirisi yok (çeviri yalnız konuşmada, whisper ile)");
    if (!whisper_cpu_engine_installed() || !whisper_model_installed(settings.stt) ||
        !llama_engine_installed() || !fast_translation_model_installed())
        return base::fail("çevirmen dosyaları eksik");
    const std::string source = settings.source == "auto" ? "tr" : settings.source;
    const auto started = std::chrono::steady_clock::now();
    auto translation = TULMO_TRY(translate_text(*settings.tier, text, source, settings.target));
    TranslatorTurn turn;
    turn.phase = "done";
    turn.heard = std::string(trim_text_white_space(text));
    turn.text = finish_sentence(translation, settings.target);
    turn.source = source;
    turn.target = settings.target;
    turn.mt_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count());
    return turn;
}

}  // namespace tulmo::core
