/*
 * Puts together the translator's status and deletes its files. The set-up thread's last report
 * waits in a slot with its own lock; a status query copies it, then fills readiness, engine state
 * and model list afresh from the disk and the engine. Both removal paths stop the engine before
 * deleting files it may be using, and share the helpers that add up the freed bytes.
 */
#include "translator/translator_status.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/log.h"

#include "net/download.h"
#include "speech/stt_engine.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

struct SetupSlot {
    std::mutex lock;
    std::optional<TranslatorStatus> status;
};

SetupSlot& setup_slot() {
    // Allocated once and not destroyed, so a thread still reporting while the process exits finds
    // a live lock.
    static auto* s = new SetupSlot;
    return *s;
}

// Deletes a file that exists; its size when the deletion succeeded.
std::uint64_t delete_counted(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link, like a missing file, is left alone and
    // counts as 0.
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return 0;
    auto size = fs::file_size(p, ec);
    if (ec) size = 0;
    return fs::remove(p, ec) && !ec ? size : 0;
}

std::uint64_t delete_model_files(const TranslationModel& model) {
    const fs::path final_path = translation_model_path(model);
    const fs::path download = download_name_for(final_path);
    return delete_counted(final_path) + delete_counted(download) +
           delete_counted(part_name_for(download));
}

}  // namespace

void store_translator_setup(const TranslatorStatus& status) {
    SetupSlot& s = setup_slot();
    std::lock_guard guard(s.lock);
    s.status = status;
}

TranslatorStatus translator_status(std::optional<TranslatorTier> tier, SttQuality stt) {
    TranslatorStatus out;
    {
        SetupSlot& s = setup_slot();
        std::lock_guard guard(s.lock);
        if (s.status) out = *s.status;
    }
    // Without a tier this is false. Lite needs the speech parts only; the other tiers also need
    // the engine and the base model. A missing chosen model does not matter here and shows in
    // smart_ready.
    out.ready = tier && whisper_cpu_engine_installed() && whisper_model_installed(stt) &&
                (*tier == TranslatorTier::Lite ||
                 (llama_engine_installed() && fast_translation_model_installed()));
    out.engine = translator_engine_state();
    out.smart_ready = translation_model_installed(current_translation_model());
    out.models = translator_model_list();
    return out;
}

base::Result<std::uint64_t> remove_translation_model(std::string_view id) {
    if (id == base_translation_model().id)
        return base::fail("temel model silinmez (çevirmeni kaldırmak için Kaldır)");
    const TranslationModel* model = find_translation_model(id);
    if (!model) return base::fail("bilinmeyen model");
    // Only when the engine runs this very file; with another model loaded it keeps running.
    if (translator_engine_model() == translation_model_path(*model)) stop_translator_engine();
    std::uint64_t freed = delete_model_files(*model);
    base::logf("çevirmen: {} modeli silindi ({} MB)", model->id, freed / 1'048'576);
    return freed;
}

std::uint64_t uninstall_translator() {
    stop_translator_engine();
    std::uint64_t freed = 0;
    for (const auto& m : kTranslationModels) freed += delete_model_files(m);
    std::error_code ec;
    const fs::path dir = llama_dir();
    if (fs::is_directory(dir, ec)) {
        // Names are collected first, because deleting while iterating leaves it unspecified what
        // the iterator still returns.
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e.path());
        for (const auto& p : entries) {
            std::error_code size_ec;
            // Read before the deletion. A link counts as 0 here but is still removed below.
            auto size =
                fs::is_regular_file(fs::symlink_status(p, size_ec)) ? fs::file_size(p, size_ec) : 0;
            if (size_ec) size = 0;
            // Deleted as a file: a folder inside stays, and so does `llama`.
            if (!fs::is_directory(fs::symlink_status(p, size_ec)) && fs::remove(p, size_ec))
                freed += size;
        }
        fs::remove(dir, ec);  // only when empty now
    }
    return freed;
}

}  // namespace tulmo::core
