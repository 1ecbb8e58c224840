/*
 * Knows which files make up the speech-to-text engines and models, where they live under the tools
 * folder, and whether they are present. Paths are resolved anew on each call and the disk is
 * queried every time, so answers follow the current state of the folder. Engines count as
 * installed by the presence of their files, models by exact size. Download size and model cleanup
 * build on the same tables.
 */
#include "speech/stt_engine.h"

#include <system_error>

#include "base/folders.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// The shared libraries under the names the engine asks the loader for, the
// backend modules under their built names; ggml picks the best CPU variant.
constexpr std::array<std::string_view, 13> kCpuFiles{
    "whisper-cli",
    "libwhisper.so.1",
    "libggml.so.0",
    "libggml-base.so.0",
    "libggml-cpu-alderlake.so",
    "libggml-cpu-cannonlake.so",
    "libggml-cpu-cascadelake.so",
    "libggml-cpu-haswell.so",
    "libggml-cpu-icelake.so",
    "libggml-cpu-sandybridge.so",
    "libggml-cpu-skylakex.so",
    "libggml-cpu-sse42.so",
    "libggml-cpu-x64.so",
};

constexpr std::array<std::string_view, 6> kVkFiles{
    "whisper-cli",       "libwhisper.so.1", "libggml.so.0",
    "libggml-base.so.0", "libggml-cpu.so",  "libggml-vulkan.so",
};

const EngineArchive kCpuArchive{"whisper-bin-1.9.1-linux-x64.tar.gz", "whisper", kCpuFiles,
                                8'573'270};
const EngineArchive kVkArchive{"whisper-vk-1.9.1-linux-x64.tar.gz", "whisper-vk", kVkFiles,
                               18'442'574};

// The error_code form turns a missing or unreadable path into false instead of an exception.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

const SttModel& stt_model(SttQuality quality) {
    for (const auto& m : kSttModels) {
        if (m.quality == quality) return m;
    }
    // A quality absent from the table falls back to the first model, so the returned reference is
    // always valid.
    return kSttModels[0];
}

const EngineArchive& whisper_cpu_archive() { return kCpuArchive; }
const EngineArchive& whisper_vk_archive() { return kVkArchive; }

fs::path whisper_cpu_dir() { return base::resolve_tools_dir() / kCpuArchive.folder; }
fs::path whisper_vk_dir() { return base::resolve_tools_dir() / kVkArchive.folder; }
fs::path stt_models_dir() { return base::resolve_tools_dir() / "models"; }
fs::path whisper_model_path(SttQuality quality) {
    return stt_models_dir() / stt_model(quality).file;
}

// Checks names only, not sizes; one missing file makes the whole engine count as absent.
bool engine_files_present(const fs::path& dir, const EngineArchive& archive) {
    for (auto name : archive.files) {
        if (!regular_file(dir / name)) return false;
    }
    return true;
}

bool whisper_cpu_engine_installed() { return engine_files_present(whisper_cpu_dir(), kCpuArchive); }
bool whisper_vk_engine_installed() { return engine_files_present(whisper_vk_dir(), kVkArchive); }

bool whisper_model_installed(SttQuality quality) {
    std::error_code ec;
    auto size = fs::file_size(whisper_model_path(quality), ec);
    // The exact size tells a finished model from a partly written one.
    return !ec && size == stt_model(quality).size;
}

std::uint64_t stt_download_bytes(SttQuality quality) {
    std::uint64_t total = 0;
    // Only the CPU engine is counted; the Vulkan archive is not part of this sum.
    if (!whisper_cpu_engine_installed()) total += kCpuArchive.size;
    if (!whisper_model_installed(quality)) total += stt_model(quality).size;
    return total;
}

std::uint64_t remove_other_whisper_models(std::optional<SttQuality> keep) {
    std::uint64_t freed = 0;
    for (const auto& m : kSttModels) {
        // Compares file names rather than qualities, so a file shared by two qualities is kept.
        // Without `keep`, no model is spared.
        if (keep && stt_model(*keep).file == m.file) continue;
        fs::path p = stt_models_dir() / m.file;
        std::error_code ec;
        // The length is read before the deletion, which may then fail (in use).
        auto status = fs::status(p, ec);
        if (ec) continue;
        // Something other than a regular file counts as 0 bytes but is still put up for removal.
        std::uint64_t size = fs::is_regular_file(status) ? fs::file_size(p, ec) : 0;
        if (ec) continue;
        // remove() returns false when nothing was there, so only real deletions add to the total.
        if (fs::remove(p, ec) && !ec) freed += size;
    }
    return freed;
}

bool is_valid_stt_language(std::string_view code) {
    if (code == "auto") return true;
    // Checks the form only, two lowercase ASCII letters: "zz" passes, "EN" and "eng" do not.
    return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

}  // namespace tulmo::core
