#pragma once

// The translator's component download: the speech-to-text parts, then the
// translation engine and the base and chosen language models. What is
// installed is skipped, so the same call repairs a partial installation and
// resumes interrupted model transfers. Runs on the installation thread.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "platform/net/service.h"

#include "net/download.h"
#include "settings/enums.h"
#include "speech/stt_install.h"
#include "translator/translation_models.h"

namespace tulmo::core {

// Where each component comes from, asked only when it is missing.
struct TranslatorSources {
    std::function<base::Result<SttSource>()> engine = llama_archive_source;
    // The engine archive's exact size (the build setting).
    std::function<std::uint64_t()> engine_bytes = platform::net::llama_archive_bytes;
    std::function<base::Result<SttSource>(const TranslationModel&, std::string_view label)> model =
        translation_model_source;
    SttSources stt;
};

// Nothing on success, else the first error ("vazgeçildi" when cancelled
// between steps or during a transfer). Publishes "downloading" progress only.
base::Status download_translator_components(TranslatorTier tier, SttQuality stt,
                                            TranslatorProgress& progress,
                                            const TranslatorSources& sources = {});

}  // namespace tulmo::core
