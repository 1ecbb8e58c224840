#pragma once

// The translator's status (the set-up's progress, whether its files are in
// place for the tier, the engine's state, the models' fit) and the removal
// of one model or of the whole translator.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

#include "protocol/results_speech.h"
#include "settings/enums.h"

namespace tulmo::core {

// The set-up progress slot, replaced as a whole by each report.
void store_translator_setup(const TranslatorStatus& status);

// Never waits for the engine lock: callable with the Controller lock held.
TranslatorStatus translator_status(std::optional<TranslatorTier> tier, SttQuality stt);

// Deletes a model other than the base one (its file, download and part
// files), stopping the engine first when it runs that model. The bytes freed.
base::Result<std::uint64_t> remove_translation_model(std::string_view id);

// Stops the engine and deletes every model and the engine's files; the
// speech-to-text parts stay. The bytes freed.
std::uint64_t uninstall_translator();

}  // namespace tulmo::core
