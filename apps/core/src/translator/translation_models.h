#pragma once

// The translator's files in the tools folder: the catalogue of the three
// language models, the install checks of the models and of the engine, the
// engine archive's file filter, the current model and the bytes a set-up
// still has to fetch.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

#include "protocol/results_speech.h"
#include "settings/enums.h"
#include "settings/translator_settings.h"
#include "speech/stt_install.h"

namespace tulmo::core {

struct TranslationModel {
    std::string_view id;
    std::string_view file;
    std::uint64_t bytes;  // exact file size
    std::uint64_t vram_mb;
    std::uint64_t ram_mb;
    std::uint8_t quality;
    std::uint8_t speed;
};

// In list order; "fast" is the base model, which every fallback uses.
inline constexpr std::array<TranslationModel, 3> kTranslationModels{{
    {"fast", "translategemma-4b-it.Q4_K_M.gguf", 2'489'909'760, 4096, 8192, 3, 5},
    {"translate12", "translategemma-12b-it.IQ4_XS.gguf", 6'606'276'352, 10240, 16384, 4, 3},
    {"smart", "google_gemma-3-12b-it-IQ4_XS.gguf", 6'550'761'504, 10240, 16384, 4, 3},
}};

const TranslationModel& base_translation_model();
const TranslationModel* find_translation_model(std::string_view id);

// The exact size a model file must have: the catalogue's, or in test builds
// the override "mt_model_bytes".
std::uint64_t translation_model_bytes(const TranslationModel& model);

// The model base, "/" and the file; nothing when the build has no base.
std::optional<std::string> translation_model_url(const TranslationModel& model);
// The pinned digest named by the file; nothing when unpinned.
std::optional<std::string> translation_model_sha256(const TranslationModel& model);

inline constexpr std::string_view kEngineLabel = "çeviri motoru";
inline constexpr std::string_view kBaseModelLabel = "çeviri modeli";
inline constexpr std::string_view kChosenModelLabel = "dil modeli";

// Where the engine archive and a model come from. A build without the
// address or the digest fails with "{label} bu derlemede yapılandırılmamış
// (adres ya da özet yok)", before anything is created or sent. The archive's
// digest is the pin named by the last component of its address.
base::Result<SttSource> llama_archive_source();
base::Result<SttSource> translation_model_source(const TranslationModel& model,
                                                 std::string_view label);

std::filesystem::path translation_models_dir();
std::filesystem::path translation_model_path(const TranslationModel& model);
std::filesystem::path fast_translation_model_path();
bool translation_model_installed(const TranslationModel& model);
bool fast_translation_model_installed();

std::filesystem::path llama_dir();
std::filesystem::path llama_server_path();
// `llama-server` and `libllama.so` both regular files in `llama`.
bool llama_engine_installed();

// The engine archive's members that the installation keeps.
bool llama_archive_file_wanted(std::string_view name);

// The model id the settings select: `model` when it names one, else "smart"
// for the older flag, else "fast".
std::string translator_model_key(const TranslatorSettings& settings);

// The process-wide current model ("fast" at start).
void set_current_translation_model(std::string_view id);
const TranslationModel& current_translation_model();

// The bytes a set-up of this plan still has to fetch.
std::uint64_t translator_download_bytes(TranslatorTier tier, SttQuality stt);

// The set-up the machine is recommended: the tier, card and speech quality
// of the hardware, with the bytes that plan still has to fetch.
SttPlan recommend_translator_setup(const HardwareInfo& hardware);

// How each catalogue model fits `hardware`, in catalogue order, with exactly
// one recommended; `ready` from the install check.
std::vector<TranslatorModelInfo> translator_model_list(const HardwareInfo& hardware);
// The same on the process-wide cached probe.
std::vector<TranslatorModelInfo> translator_model_list();

}  // namespace tulmo::core
