/*
 * Downloads one classifier model and gives it its final name only after its SHA-256 has matched
 * the pin. Each stage has its own file name, so a name tells how far a file got: still arriving,
 * complete but unchecked, or checked. A missing address or pin is refused before the folder is
 * made or a request is sent. Failed renames and digest checks remove the file they were working
 * on.
 */
#include "controller/classify_download.h"

#include "base/folders.h"
#include "base/log.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"

#include "net/download.h"
#include "net/files.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Status;
namespace pnet = platform::net;

namespace {

Error digest_error(const ClassifierModel& model) {
    return Error(fmt::format("ses türü modelinin özeti tutmuyor ({})", model.file));
}

// Steps 4 and 5: the body into the part file. A failed flush keeps the part
// file (the next download truncates it); every other failure removes it.
Status transfer(const ClassifierModel& model, const fs::path& part, const base::QuitFlag& quit) {
    // The mode stays with the file through both renames, so the installed model is 0600 as well.
    auto file = net_files::create(part, 0600);
    if (!file)
        return fail(Error(fmt::format("yazılamadı: {}", part.string()), file.error().text()));
    DownloadWriter writer(std::move(*file));
    std::uint64_t received = 0;
    std::optional<std::uint64_t> content_length;
    // Records that the chunk callback itself ended the stream, so the caller gets the plain
    // "vazgeçildi" whatever error http_stream returns.
    bool quitting = false;

    pnet::HttpRequest req;
    req.url = model.url;
    auto head = pnet::http_stream(
        req,
        [&](const pnet::HttpHead& h) -> Status {
            if (h.status != 200) return fail("indirme başarısız (HTTP {})", h.status);
            content_length = h.content_length;
            return {};
        },
        [&](std::string_view chunk) -> Status {
            // The flag is looked at once per arriving chunk; between chunks nothing here checks
            // it.
            if (quit.is_set()) {
                quitting = true;
                return fail("vazgeçildi");
            }
            // The size is exact: a longer body can never match the digest,
            // and an endless one must not fill the disk first.
            if (received + chunk.size() > model.size) return fail(digest_error(model));
            FreshChunk c{writer, received, content_length};
            return write_download_chunk(c, chunk);
        });
    if (!head) {
        (void)writer.finish();
        // The writer is finished before its file is removed; its status is ignored because the
        // stream's error is the one to report.
        net_files::remove_quietly(part);
        if (quitting) return fail("vazgeçildi");
        return fail(std::move(head).error());
    }
    return writer.finish();
}

}  // namespace

fs::path classifier_part_path(const ClassifierModel& model) {
    // The extension is replaced, not appended: "efficientat-mn10-as-v2.onnx" gives
    // "efficientat-mn10-as-v2.part".
    return classifier_model_path(model).replace_extension(".part");
}

fs::path classifier_download_path(const ClassifierModel& model) {
    return classifier_model_path(model).replace_extension(".download");
}

Status download_classifier_model(const ClassifierModel& model, const base::QuitFlag& quit) {
    if (classifier_model_installed(model)) return {};
    // Nothing is created or sent without an address and a digest.
    if (model.url.empty()) {
        // An empty address has two causes: if the tools base itself is missing, its own error is
        // returned, otherwise the model's text.
        auto base = pnet::tools_base_url();
        return fail(
            base ? Error("ses türü modeli bu derlemede yapılandırılmamış (adres ya da özet yok)")
                 : std::move(base).error());
    }
    if (model.sha256.empty())
        return fail("ses türü modeli bu derlemede yapılandırılmamış (adres ya da özet yok)");

    const fs::path dir = classifier_models_dir();
    // Placed after the configuration checks, so a build without an address or pin leaves the older
    // model where it is.
    net_files::remove_quietly(dir / kOldEfficientAtFile);
    base::create_dirs_0700(dir);
    std::error_code ec;
    // Whether the folder is usable is decided here, not by the call above; without a system error
    // the path is reported as not being a folder.
    if (!fs::is_directory(dir, ec))
        return fail(Error(fmt::format("klasör oluşturulamadı: {}", dir.string()),
                          ec ? ec.message() : "bir klasör değil"));

    const fs::path part = classifier_part_path(model);
    const fs::path download = classifier_download_path(model);
    TULMO_CHECK(transfer(model, part, quit));
    if (auto st = net_files::rename_replacing(part, download); !st) {
        net_files::remove_quietly(part);
        return st;
    }
    auto digest = pnet::sha256_file_hex(download);
    if (!digest) {
        net_files::remove_quietly(download);
        return fail(std::move(digest).error());
    }
    if (*digest != model.sha256) {
        net_files::remove_quietly(download);
        return fail(digest_error(model));
    }
    if (auto st = net_files::rename_replacing(download, classifier_model_path(model)); !st) {
        net_files::remove_quietly(download);
        return st;
    }
    // Whole units of 1,048,576 bytes, rounded down: 5,000,000 bytes would be logged as 4 MB.
    base::logf("ses türü: {} indi ({} MB)", model.file, model.size / 1'048'576);
    return {};
}

}  // namespace tulmo::core
