/*
 * Installs the speech-to-text components on demand. For a missing component, the installers take
 * its lock, ask the sources for an address and digest, fetch to a temporary name in the target
 * folder, verify the SHA-256 and only then unpack or rename into place. The checks on disk decide
 * what is missing, so no separate record of installed components is kept. The first failure ends
 * the call and its error is passed up, while components finished before it stay installed.
 */
#include "speech/stt_install.h"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/net/service.h"

#include "net/archive.h"
#include "net/download.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using base::fail;

constexpr std::string_view kModelLabel = "transkript modeli";

base::Error not_configured(std::string_view label) {
    return base::Error(
        fmt::format("{} bu derlemede yapılandırılmamış (adres ya da özet yok)", label));
}

// One lock per component, for the life of the process.
std::mutex& component_lock(std::string_view name) {
    // Function-local statics are initialised once even when several threads arrive together. The
    // name picks the lock, and a name that matches none of the four comparisons shares `best`.
    static std::mutex cpu, vk, fast, balanced, best;
    if (name == whisper_cpu_archive().archive) return cpu;
    if (name == whisper_vk_archive().archive) return vk;
    if (name == stt_model(SttQuality::Fast).file) return fast;
    if (name == stt_model(SttQuality::Balanced).file) return balanced;
    return best;
}

// Used on paths where an earlier result is what gets reported, so the error code is dropped. A
// file that does not exist is no error either.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

base::Status create_folder(const fs::path& dir) {
    std::error_code ec;
    // A folder that already exists leaves `ec` clear, so repeated installs pass here.
    fs::create_directories(dir, ec);
    if (ec)
        return fail(
            base::Error(fmt::format("klasör oluşturulamadı: {}", dir.string()), ec.message()));
    return {};
}

}  // namespace

base::Error component_not_configured(std::string_view label) { return not_configured(label); }

base::Result<SttSource> engine_source(const EngineArchive& archive, std::string_view label) {
    auto base = platform::net::tools_base_url();
    // The base address is tested before the digest, so a build with neither reports the base's own
    // error rather than the "not configured" text with the label.
    if (!base) return fail(std::move(base.error()));
    auto digest = platform::net::pinned_digest(archive.archive);
    if (!digest || digest->empty()) return fail(not_configured(label));
    // The archive name is appended directly, so the tools base must end with a slash; model_source
    // puts in the slash itself.
    return SttSource{*base + std::string(archive.archive), *digest};
}

base::Result<SttSource> model_source(SttQuality quality) {
    const auto& m = stt_model(quality);
    auto base = platform::net::stt_models_base_url();
    auto digest = platform::net::pinned_digest(m.file);
    if (!base || base->empty() || !digest || digest->empty())
        return fail(not_configured(kModelLabel));
    return SttSource{*base + "/" + std::string(m.file), *digest};
}

base::Status download_engine(const EngineArchive& archive, const SttSource& source,
                             const fs::path& dir, std::string_view label,
                             const SttProgress& progress) {
    if (auto made = create_folder(dir); !made) return made;
    // substr on a view clamps to the length, so a digest shorter than 12 characters is logged
    // whole instead of throwing.
    base::log_line(fmt::format("transkript: {} indiriliyor (özet {}…)", label,
                               std::string_view(source.sha256).substr(0, 12)));
    FreshTransfer t;
    t.url = source.url;
    t.download_path = dir / "tool.download";
    auto got = fresh_download(t, [&](FreshChunk& c, std::string_view chunk) {
        return write_chunk_with_progress(c, chunk, c.content_length, progress);
    });
    if (!got) return got;
    // Verification comes before unpacking, so an archive with the wrong digest puts none of its
    // files into `dir`.
    if (auto ok = verify_file_sha256(t.download_path, source.sha256, label); !ok) return ok;

    // Filters archive entries by the required names; other files in the archive are left out of
    // the folder and of the count.
    auto wanted = [&](std::string_view name) {
        for (auto f : archive.files) {
            if (f == name) return true;
        }
        return false;
    };
    auto written =
        install_engine_archive(t.download_path, is_tar_gz_address(source.url), dir, wanted);
    // Removed before the result is looked at, so a failed unpacking does not leave the archive
    // behind.
    remove_quietly(t.download_path);
    if (!written) return fail(std::move(written.error()));

    // The folder decides, not the count. If 12 of 13 files were unpacked and the thirteenth was
    // already there from earlier, the installation succeeds and the log says 12.
    if (!engine_files_present(dir, archive)) {
        return fail("{} eksik geldi ({}/{} dosya)", label, *written, archive.files.size());
    }
    base::log_line(fmt::format("transkript: {} hazır ({} dosya)", label, *written));
    return {};
}

base::Status download_stt_model(SttQuality quality, const SttSource& source,
                                const SttProgress& progress) {
    const auto& m = stt_model(quality);
    fs::path dir = stt_models_dir();
    if (auto made = create_folder(dir); !made) return made;
    // The shift divides by 1,048,576 and rounds down: 59,707,625 bytes are logged as 56 MB.
    base::log_line(fmt::format("transkript: model indiriliyor ({}, {} MB)", m.file, m.size >> 20));
    FreshTransfer t;
    t.url = source.url;
    t.download_path = dir / (std::string(m.file) + ".download");
    // The catalogue size is exact: a longer body can never pass the digest,
    // and an endless one must not fill the disk first.
    auto got = fresh_download(t, [&](FreshChunk& c, std::string_view chunk) -> base::Status {
        // Tested before the chunk is written, so no byte past the limit reaches the disk. With
        // 59,707,000 of 59,707,625 bytes received, a chunk of 625 passes and one of 626 stops the
        // transfer.
        if (c.received + chunk.size() > m.size)
            return fail("transkript modeli beklenenden büyük geldi — dosya kullanılmadı");
        if (auto ok = write_download_chunk(c, chunk); !ok) return ok;
        // An empty std::function throws when called, and callers may pass no progress sink.
        if (progress) progress(c.received, c.content_length);
        return {};
    });
    if (!got) return got;
    if (auto ok = verify_file_sha256(t.download_path, source.sha256, kModelLabel); !ok) return ok;
    std::error_code ec;
    // Source and target are in the same folder, so this is a plain rename and not a copy. The
    // final name appears only after the digest has matched, and whisper_model_installed therefore
    // doesn't see a half-written download under it.
    fs::rename(t.download_path, whisper_model_path(quality), ec);
    if (ec) {
        remove_quietly(t.download_path);
        return fail(base::Error("model yerine konamadı", ec.message()));
    }
    base::log_line(fmt::format("transkript: model hazır ({})", m.file));
    return {};
}

base::Result<SttPaths> install_stt_components(SttQuality quality, const SttProgressSinks& progress,
                                              const SttSources& sources) {
    const auto& cpu = whisper_cpu_archive();
    // Built up front from the fixed locations; the caller gets it only after both blocks below
    // have found or installed their component.
    SttPaths paths{whisper_cpu_dir() / "whisper-cli", whisper_model_path(quality)};
    {
        // The braces release this lock before the model's is taken. The two are never held
        // together, so the order of components can't cause a deadlock, and another caller can use
        // the engine while a model downloads.
        std::lock_guard lock(component_lock(cpu.archive));
        if (!whisper_cpu_engine_installed()) {
            auto src = sources.engine(cpu, "motor");
            if (!src) return fail(std::move(src.error()));
            auto ok = download_engine(cpu, *src, whisper_cpu_dir(), "motor", progress.engine);
            if (!ok) return fail(std::move(ok.error()));
        }
    }
    {
        std::lock_guard lock(component_lock(stt_model(quality).file));
        if (!whisper_model_installed(quality)) {
            auto src = sources.model(quality);
            if (!src) return fail(std::move(src.error()));
            auto ok = download_stt_model(quality, *src, progress.model);
            if (!ok) return fail(std::move(ok.error()));
        }
    }
    return paths;
}

base::Status install_whisper_vk_engine(const SttProgress& progress, const SttSources& sources) {
    constexpr std::string_view kLabel = "ekran kartı yazıya dökme motoru";
    const auto& vk = whisper_vk_archive();
    // Held until the function returns, thus across the check and the whole download. The source is
    // asked only after the check, so an installed build needs no configured address.
    std::lock_guard lock(component_lock(vk.archive));
    if (whisper_vk_engine_installed()) return {};
    auto src = sources.engine(vk, kLabel);
    if (!src) return fail(std::move(src.error()));
    return download_engine(vk, *src, whisper_vk_dir(), kLabel, progress);
}

}  // namespace tulmo::core
