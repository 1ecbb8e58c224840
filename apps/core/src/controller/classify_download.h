#pragma once

// Fetching a sound-kind model from the maker's tools base into the models
// folder: one GET into "<model>.part", renamed to "<model>.download" once
// complete, its SHA-256 compared with the pin, then renamed into place.

#include <filesystem>

#include "base/error.h"
#include "base/quit_flag.h"

#include "speech/classify_models.h"

namespace tulmo::core {

// "<model>.part" and "<model>.download" beside the model file.
std::filesystem::path classifier_part_path(const ClassifierModel& model);
std::filesystem::path classifier_download_path(const ClassifierModel& model);

// Does nothing for an installed model. Fails with the tools base's
// missing-configuration text, "ses türü modeli bu derlemede
// yapılandırılmamış (adres ya da özet yok)" without a pin, the transfer's and
// the file layer's errors, "indirme başarısız (HTTP {})", or "ses türü
// modelinin özeti tutmuyor ({file})" (a wrong digest, or a body longer than
// the model's size, which is stopped as soon as it passes that size). When
// `quit` is set during the transfer, it ends, the part file is removed and the
// error is "vazgeçildi".
base::Status download_classifier_model(const ClassifierModel& model, const base::QuitFlag& quit);

}  // namespace tulmo::core
