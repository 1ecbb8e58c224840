/*
 * Installs the translator's missing parts in a fixed order: speech, engine, base model, chosen
 * model. The engine and the models share one path: ask for the source, make the folder, transfer
 * to a separate download name, check the SHA-256, then unpack or rename into place. The first
 * error ends the run and leaves finished parts where they are, so a later call goes on from there.
 * The process-wide cancel flag is looked at again between the larger steps.
 */
#include "translator/translator_download.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/net/service.h"

#include "net/archive.h"
#include "net/files.h"
#include "speech/translator_speech.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using base::fail;
using base::Status;

constexpr std::uint64_t kMiB = 1'048'576;

Status cancelled_check() {
    if (translator_install_cancel != 0) return fail("vazgeçildi");
    return {};
}

Status make_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The error code is tested, not the return value: create_directories also returns false when
    // the folder is already there, which is no failure.
    if (ec)
        return fail(
            base::Error(fmt::format("klasör oluşturulamadı: {}", dir.string()), ec.message()));
    return {};
}

Status install_engine(const TranslatorSources& sources, TranslatorProgress& progress) {
    // Asked for before the folder is made, so a build without an engine address leaves nothing on
    // disk.
    auto source = TULMO_TRY(sources.engine());
    const fs::path dir = llama_dir();
    TULMO_CHECK(make_dir(dir));
    const fs::path download = dir / "engine.download";
    ResumableTransfer t;
    t.url = source.url;
    t.download_path = download;
    t.expected_size = sources.engine_bytes();
    t.stage = "engine";
    TULMO_CHECK(resumable_download(t, progress));
    auto verified = verify_large_file_sha256(download, source.sha256, kEngineLabel);
    if (!verified) {
        net_files::remove_quietly(download);
        return fail(std::move(verified).error());
    }
    // The address decides how the archive is read, as tar.gz or not; the filter picks files by
    // name. The archive is deleted afterwards whether or not unpacking worked.
    auto written = install_engine_archive(download, is_tar_gz_address(source.url), dir,
                                          llama_archive_file_wanted);
    net_files::remove_quietly(download);
    if (!written) return fail(std::move(written).error());
    // Unpacking can succeed without the needed files: llama-server and two other libraries give a
    // count of 3, but without libllama.so the engine is not installed.
    if (!llama_engine_installed()) return fail("çeviri motoru eksik geldi ({} dosya)", *written);
    base::logf("çevirmen: motor hazır ({} dosya)", *written);
    return {};
}

// One model through a resumable transfer into the models folder.
Status fetch_model(const TranslationModel& model, const SttSource& source, std::string_view stage,
                   std::string_view label, TranslatorProgress& progress) {
    const fs::path final_path = translation_model_path(model);
    ResumableTransfer t;
    t.url = source.url;
    // The bytes gather under another name and are renamed only after the digest matches, so the
    // install check, which looks at the final path, does not take a partial transfer for a model.
    t.download_path = download_name_for(final_path);
    t.expected_size = translation_model_bytes(model);
    t.stage = std::string(stage);
    TULMO_CHECK(resumable_download(t, progress));
    TULMO_CHECK(verify_large_file_sha256(t.download_path, source.sha256, label));
    if (auto moved = net_files::rename_replacing(t.download_path, final_path); !moved)
        return fail(std::move(moved).error().context("model yerine konamadı"));
    return {};
}

Status install_base_model(const TranslatorSources& sources, TranslatorProgress& progress) {
    const TranslationModel& base = base_translation_model();
    auto source = TULMO_TRY(sources.model(base, kBaseModelLabel));
    TULMO_CHECK(make_dir(translation_models_dir()));
    // Whole MiB, rounded down: 2'489'909'760 bytes are logged as 2374.
    base::logf("çevirmen: model indiriliyor ({} MB)", translation_model_bytes(base) / kMiB);
    TULMO_CHECK(fetch_model(base, source, "model", kBaseModelLabel, progress));
    base::log_line("çevirmen: model hazır");
    return {};
}

Status install_chosen_model(const TranslationModel& model, const TranslatorSources& sources,
                            TranslatorProgress& progress) {
    auto source = TULMO_TRY(sources.model(model, kChosenModelLabel));
    TULMO_CHECK(make_dir(translation_models_dir()));
    base::logf("çevirmen: {} modeli indiriliyor ({} MB)", model.id,
               translation_model_bytes(model) / kMiB);
    // The stage is "smart" for any chosen model, translate12 included; the id shows only in the
    // log.
    TULMO_CHECK(fetch_model(model, source, "smart", kChosenModelLabel, progress));
    base::logf("çevirmen: {} modeli hazır", model.id);
    return {};
}

}  // namespace

Status download_translator_components(TranslatorTier tier, SttQuality stt,
                                      TranslatorProgress& progress,
                                      const TranslatorSources& sources) {
    // Clears the cancel flag, then the speech parts; false for "lite".
    bool more = TULMO_TRY(download_translator_speech_components(tier, stt, progress, sources.stt));
    if (!more) return {};
    if (!llama_engine_installed()) TULMO_CHECK(install_engine(sources, progress));
    TULMO_CHECK(cancelled_check());
    if (!fast_translation_model_installed()) TULMO_CHECK(install_base_model(sources, progress));
    TULMO_CHECK(cancelled_check());
    // Read only after the earlier steps. If the choice is the base model, it has just been
    // installed or was there already, and the run ends here.
    const TranslationModel& chosen = current_translation_model();
    if (translation_model_installed(chosen)) return {};
    return install_chosen_model(chosen, sources, progress);
}

}  // namespace tulmo::core
