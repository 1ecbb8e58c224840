#include "voice/ai_download.h"

#include <mutex>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/log.h"
#include "base/thread.h"
#include "platform/file.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"

#include "net/files.h"
#include "voice/ai_generation.h"
#include "voice/ai_manifest.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;
using base::fail;

// Pieces from the client are collected up to this much before each write.
constexpr std::size_t kFileBufferBytes = 8192;

struct ProgressSlot {
    std::mutex mutex;
    DownloadProgress progress{"idle", 0, 0, std::nullopt};
};

ProgressSlot& slot() {
    // Never destroyed: the detached thread may outlive main.
    static auto* s = new ProgressSlot();
    return *s;
}

void set_received(std::uint64_t n) {
    std::lock_guard lock(slot().mutex);
    slot().progress.received = n;
}

void finish(std::optional<std::string> error) {
    std::lock_guard lock(slot().mutex);
    auto& p = slot().progress;
    p.state = error ? "error" : "idle";
    p.error = std::move(error);
    p.received = 0;
    p.total = 0;
}

// ".part" comes from ".download" by replacing its last extension.
fs::path part_path(const fs::path& download) {
    auto p = download;
    p.replace_extension(".part");
    return p;
}

// Streams the model into `part`; the file is closed and flushed on success.
// A non-200 status writes nothing and fails with its number; more than
// `limit` bytes end the transfer as a digest mismatch.
base::Status receive_model(const std::string& url, const fs::path& part, std::uint64_t limit) {
    auto file = net_files::create(part, 0600);
    if (!file) {
        return fail(base::Error(fmt::format("yazılamadı: {}", part.string()), file.error().text()));
    }
    std::string buffer;
    buffer.reserve(kFileBufferBytes);
    std::uint64_t received = 0;
    std::optional<std::uint16_t> refused;
    bool too_long = false;
    auto flush = [&]() -> base::Status {
        if (buffer.empty()) return {};
        auto w = net_files::write(*file, buffer);
        buffer.clear();
        return w;
    };
    platform::net::HttpRequest request;
    request.url = url;
    auto head = platform::net::http_stream(
        request,
        [&](const platform::net::HttpHead& h) -> base::Status {
            // Another status's body (an error page, a proxy's answer) is
            // never written.
            if (h.status != 200) {
                refused = h.status;
                return fail(fmt::format("indirme başarısız (HTTP {})", h.status));
            }
            return {};
        },
        [&](std::string_view piece) -> base::Status {
            if (received + piece.size() > limit) {
                too_long = true;
                return fail(std::string(kModelDigestMismatch));
            }
            received += piece.size();
            if (buffer.size() + piece.size() > kFileBufferBytes) TULMO_CHECK(flush());
            if (piece.size() >= kFileBufferBytes) {
                TULMO_CHECK(net_files::write(*file, piece));
            } else {
                buffer.append(piece);
            }
            set_received(received);
            return {};
        });
    auto failed = [&](base::Error e) -> base::Status {
        (void)file->close();
        net_files::remove_quietly(part);
        return fail(std::move(e));
    };
    if (refused) return failed(base::Error(fmt::format("indirme başarısız (HTTP {})", *refused)));
    if (too_long) return failed(base::Error(std::string(kModelDigestMismatch)));
    if (!head) return failed(head.error());
    if (head->status != 200) {
        return failed(base::Error(fmt::format("indirme başarısız (HTTP {})", head->status)));
    }
    if (auto f = flush(); !f) return failed(f.error());
    return net_files::finish(*file);
}

base::Status write_manifest(const fs::path& dir, const ModelManifest& m) {
    // Through a temporary name, so the installed copy is the old one or the
    // new one, never half of either.
    const auto path = dir / kInstalledManifestName;
    const auto temp = dir / (std::string(kInstalledManifestName) + ".tmp");
    auto file = net_files::create(temp, 0600);
    if (!file) return fail(file.error());
    auto written = net_files::write(*file, write_model_manifest(m));
    if (!written) {
        (void)file->close();
        net_files::remove_quietly(temp);
        return written;
    }
    if (auto f = net_files::finish(*file); !f) {
        net_files::remove_quietly(temp);
        return f;
    }
    if (auto r = net_files::rename_replacing(temp, path); !r) {
        net_files::remove_quietly(temp);
        return r;
    }
    return {};
}

base::Status make_models_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    if (auto m = platform::set_mode(dir, 0700); !m) return fail(base::errno_text(m.error()));
    return {};
}

base::Status install_model() {
    auto published = fetch_model_manifest();
    if (!published) return fail(std::string(kNoPublishedModel));
    if (auto local = read_local_model_manifest();
        local && base::equal_ignoring_ascii_case(local->sha256, published->sha256)) {
        return {};
    }
    auto base_url = platform::net::tools_base_url();
    if (!base_url) return fail(base_url.error());
    const auto dir = models_dir();
    TULMO_CHECK(make_models_dir(dir));
    base::logf("ses değiştirici: yapay zekâ modeli indiriliyor ({}, {} MB)", published->file,
               published->size / 1048576);
    {
        std::lock_guard lock(slot().mutex);
        slot().progress.total = published->size;
    }
    const auto target = dir / published->file;
    const auto download = dir / (published->file + ".download");
    const auto part = part_path(download);
    TULMO_CHECK(receive_model(*base_url + published->file, part, published->size));
    TULMO_CHECK(net_files::rename_replacing(part, download));

    auto size = net_files::file_size(download);
    auto digest = platform::net::sha256_file_hex(download);
    if (!size || *size != published->size || !digest ||
        !base::equal_ignoring_ascii_case(*digest, published->sha256)) {
        net_files::remove_quietly(download);
        return fail(std::string(kModelDigestMismatch));
    }
    auto previous = read_local_model_manifest();
    TULMO_CHECK(net_files::rename_replacing(download, target));
    (void)platform::set_mode(target, 0600);
    TULMO_CHECK(write_manifest(dir, *published));
    if (previous && previous->file != published->file) {
        net_files::remove_quietly(dir / previous->file);
    }
    ai_model_generation().fetch_add(1);
    base::logf("ses değiştirici: yapay zekâ modeli hazır ({})", published->file);
    return {};
}

}  // namespace

DownloadProgress ai_download_snapshot() {
    std::lock_guard lock(slot().mutex);
    return slot().progress;
}

void download_ai_model() {
    auto done = install_model();
    if (done) {
        finish(std::nullopt);
        return;
    }
    auto text = done.error().text();
    base::logf("ses değiştirici: yapay zekâ modeli inemedi: {}", text);
    finish(text);
}

base::Status start_ai_model_download() {
    // Without the maker's service nothing could succeed: say so at once and
    // leave the record as it was.
    if (auto b = platform::net::tools_base_url(); !b) return fail(b.error());
    if (auto k = platform::net::update_public_key(); !k) return fail(k.error());
    {
        std::lock_guard lock(slot().mutex);
        auto& p = slot().progress;
        if (p.state == "downloading") return {};
        p = DownloadProgress{"downloading", 0, 0, std::nullopt};
    }
    auto started = base::Thread::spawn_detached("tulmo-ai-download", download_ai_model);
    if (!started) {
        finish(started.error().text());
        return started;
    }
    return {};
}

}  // namespace tulmo::core
