#pragma once

// The two sound-kind models: their descriptors, where their files lie, when
// one counts as installed, and loading one on the model runtime. Each model
// is one process-wide slot behind its own lock: loaded lazily on the calling
// thread, kept once loaded, tried again at the next use after a failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/error.h"
#include "engine/onnx_model.h"

namespace tulmo::core {

// A model file as this build knows it: `url` is the tools base followed by
// the file name (empty when the build has no tools base), `sha256` the pinned
// digest of that file name in lower case (empty when the build pins none).
struct ClassifierModel {
    std::string file;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

inline constexpr std::string_view kEfficientAtFile = "efficientat-mn10-as-v2.onnx";
inline constexpr std::uint64_t kEfficientAtSize = 19'781'154;
inline constexpr std::string_view kYamnetFile = "yamnet.onnx";
inline constexpr std::uint64_t kYamnetSize = 16'093'603;
// An older model that the downloader removes.
inline constexpr std::string_view kOldEfficientAtFile = "efficientat-mn10-as.onnx";

inline constexpr std::int64_t kEfficientAtShape[] = {1, 513, 1000};
inline constexpr std::int64_t kYamnetShape[] = {160'000};

ClassifierModel efficientat_model();
ClassifierModel yamnet_model();

// The folder "models" of the tools folder.
std::filesystem::path classifier_models_dir();
std::filesystem::path classifier_model_path(const ClassifierModel& model);
// A regular file (links followed) whose size equals the descriptor's exactly.
bool classifier_model_installed(const ClassifierModel& model);
// Both; YAMNet is only looked at when EfficientAT is installed.
bool classifier_models_installed();

// The runtime library: the test override "onnxruntime_library", else
// libonnxruntime.so.1 beside the running program.
std::filesystem::path onnxruntime_library_path();

// Loads one preparation of a model file (a test seam stands in for it).
using ModelLoader = std::function<base::Result<std::unique_ptr<engine::OnnxModel>>(
    const std::filesystem::path&, std::span<const std::int64_t>, engine::OnnxOptimisation)>;
base::Result<std::unique_ptr<engine::OnnxModel>> load_onnx_model(
    const std::filesystem::path& file, std::span<const std::int64_t> shape,
    engine::OnnxOptimisation optimisation);

// "ses türü modeli yok ({file})" when not installed; else the file prepared
// with graph optimisation, and again without it when that fails (the second
// error is returned when both fail).
base::Result<std::unique_ptr<engine::OnnxModel>> load_classifier_model(
    const ClassifierModel& model, std::span<const std::int64_t> shape,
    const ModelLoader& loader = load_onnx_model);

// One model of the process.
struct ModelSlot {
    std::mutex lock;  // held while one chunk runs, and while loading
    std::unique_ptr<engine::OnnxModel> model;
};
ModelSlot& efficientat_slot();
ModelSlot& yamnet_slot();
// Drops both loaded models (tests load other files in one process).
void forget_classifier_models();

}  // namespace tulmo::core
