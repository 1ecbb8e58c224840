/*
 * Describes the two classifier models, finds and checks their files, and loads them through the
 * ONNX runtime library. A descriptor is built anew on each call from the file name and size; its
 * path is derived from the tools folder. The loaded models sit in two process-wide slots, which
 * callers fill and use under each slot's own lock.
 */
#include "speech/classify_models.h"

#include <system_error>

#include "base/folders.h"
#include "platform/net/service.h"
#include "platform/process.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::fail;
using base::Result;
namespace pnet = platform::net;

namespace {

ClassifierModel describe(std::string_view file, std::uint64_t size) {
    ClassifierModel m;
    m.file = std::string(file);
    m.size = size;
    if (auto base = pnet::tools_base_url()) m.url = *base + m.file;
    // The empty string means that no digest is pinned, and callers then skip the comparison.
    m.sha256 = pnet::pinned_digest(file).value_or("");
    return m;
}

}  // namespace

ClassifierModel efficientat_model() { return describe(kEfficientAtFile, kEfficientAtSize); }
ClassifierModel yamnet_model() { return describe(kYamnetFile, kYamnetSize); }

fs::path classifier_models_dir() { return base::resolve_tools_dir() / "models"; }

fs::path classifier_model_path(const ClassifierModel& model) {
    return classifier_models_dir() / model.file;
}

bool classifier_model_installed(const ClassifierModel& model) {
    std::error_code ec;
    const fs::path path = classifier_model_path(model);
    // The error_code forms report a missing or unreadable file as not installed instead of
    // throwing.
    if (!fs::is_regular_file(path, ec)) return false;
    auto size = fs::file_size(path, ec);
    // An exact match, so a partly written file does not count. The content is not examined here.
    return !ec && size == model.size;
}

bool classifier_models_installed() {
    return classifier_model_installed(efficientat_model()) &&
           classifier_model_installed(yamnet_model());
}

fs::path onnxruntime_library_path() {
    // An override of another type than string is ignored, and the usual path is used.
    if (auto v = pnet::test_override("onnxruntime_library"); v && v->is_string())
        return fs::path(v->get<std::string>());
    auto exe = platform::current_executable();
    // Without /proc/self/exe the path stays relative, which the loader refuses.
    if (!exe) return fs::path("libonnxruntime.so.1");
    return exe->parent_path() / "libonnxruntime.so.1";
}

Result<std::unique_ptr<engine::OnnxModel>> load_onnx_model(const fs::path& file,
                                                           std::span<const std::int64_t> shape,
                                                           engine::OnnxOptimisation optimisation) {
    return engine::OnnxModel::load(onnxruntime_library_path(), file, shape, optimisation);
}

Result<std::unique_ptr<engine::OnnxModel>> load_classifier_model(
    const ClassifierModel& model, std::span<const std::int64_t> shape, const ModelLoader& loader) {
    // Checked first, so that a missing or incomplete file gives this message and not an error from
    // the runtime.
    if (!classifier_model_installed(model)) return fail("ses türü modeli yok ({})", model.file);
    const fs::path path = classifier_model_path(model);
    // Graph optimisation can fail on a file that loads without it, so a failure here is not final;
    // its error is dropped in favour of the second attempt's.
    auto optimised = loader(path, shape, engine::OnnxOptimisation::All);
    if (optimised) return optimised;
    return loader(path, shape, engine::OnnxOptimisation::None);
}

ModelSlot& efficientat_slot() {
    // Allocated once and never deleted, so the slot and its mutex remain usable by threads still
    // running at process exit. The first call creates it, and C++ makes that initialisation
    // thread-safe.
    static auto* slot = new ModelSlot();
    return *slot;
}

ModelSlot& yamnet_slot() {
    static auto* slot = new ModelSlot();
    return *slot;
}

void forget_classifier_models() {
    for (ModelSlot* slot : {&efficientat_slot(), &yamnet_slot()}) {
        // Waits for a chunk that is running on this model. The two locks are taken in turn, never
        // together.
        std::lock_guard lock(slot->lock);
        slot->model.reset();
    }
}

}  // namespace tulmo::core
