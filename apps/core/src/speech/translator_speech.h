#pragma once

// The speech-to-text share of the translator's component download: the CPU
// build and the model with the translator's progress reports, then by tier
// the Vulkan build. It shares the component locks of stt_install.h.

#include "base/error.h"

#include "net/download.h"
#include "settings/enums.h"
#include "speech/stt_install.h"

namespace tulmo::core {

// True when the translation components follow ("gpu" and "cpu"); false for
// "lite", whose installation ends here. Fails with the speech step's error or
// "vazgeçildi" when the installation was cancelled meanwhile. A Vulkan build
// that cannot be fetched is logged and the CPU build used.
base::Result<bool> download_translator_speech_components(TranslatorTier tier, SttQuality stt,
                                                         TranslatorProgress& progress,
                                                         const SttSources& sources = {});

}  // namespace tulmo::core
