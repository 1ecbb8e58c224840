#pragma once

// The speech-to-text engine builds and models on disk: the catalogue, the
// install checks, what is still to download, removing models and the check
// of a speech language code. Everything lives in the tools folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "settings/enums.h"

namespace tulmo::core {

struct SttModel {
    SttQuality quality;
    std::string_view file;
    std::uint64_t size;  // exact: both the installed test and the estimate
};

inline constexpr std::array<SttModel, 3> kSttModels{{
    {SttQuality::Fast, "ggml-base-q5_1.bin", 59'707'625},
    {SttQuality::Balanced, "ggml-small-q5_1.bin", 190'085'487},
    {SttQuality::Best, "ggml-large-v3-turbo-q5_0.bin", 574'041'195},
}};

const SttModel& stt_model(SttQuality quality);

// An engine build: its archive on the tools base, its subfolder of the tools
// folder and the files that must end up there, in check order.
struct EngineArchive {
    std::string_view archive;
    std::string_view folder;
    std::span<const std::string_view> files;
    std::uint64_t size;  // for estimates only
};

const EngineArchive& whisper_cpu_archive();
const EngineArchive& whisper_vk_archive();

// The tools folder's subfolders.
std::filesystem::path whisper_cpu_dir();
std::filesystem::path whisper_vk_dir();
std::filesystem::path stt_models_dir();
std::filesystem::path whisper_model_path(SttQuality quality);

// Every required file a regular file (links followed), tested in list order.
bool engine_files_present(const std::filesystem::path& dir, const EngineArchive& archive);
bool whisper_cpu_engine_installed();
bool whisper_vk_engine_installed();
// The model file's length equals its catalogue size exactly.
bool whisper_model_installed(SttQuality quality);

// Bytes still to fetch for speech to text of this quality: the CPU build and
// the model, each when missing; the Vulkan build never counts.
std::uint64_t stt_download_bytes(SttQuality quality);

// Deletes the model files of every quality but `keep` (all three without
// one); failures are ignored. The bytes freed.
std::uint64_t remove_other_whisper_models(std::optional<SttQuality> keep);

// "auto", or exactly two letters 'a'..'z'.
bool is_valid_stt_language(std::string_view code);

}  // namespace tulmo::core
