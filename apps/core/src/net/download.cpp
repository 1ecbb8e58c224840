/*
 * Downloads a URL into a part file and renames it to the download path once the body has been
 * taken in. fresh_download starts from nothing and deletes the part file when the transfer fails;
 * resumable_download keeps it and asks the server for the bytes still lacking. Both judge the
 * status when the head arrives and then hand on each chunk, which the write helpers store before
 * they report progress. The digest is a separate step: neither transfer calls the verify
 * functions.
 */
#include "net/download.h"

#include <algorithm>

#include "base/encoding.h"
#include "platform/net/crypto.h"

#include "net/files.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;
namespace pnet = platform::net;

// Non-zero makes resumable_download stop at its next chunk with "vazgeçildi"; fresh_download does
// not look at it, and nothing here sets it back to 0.
std::atomic<std::uint8_t> translator_install_cancel{0};

namespace {

constexpr auto kTranslatorPublishEvery = std::chrono::milliseconds(250);

Error write_error(const fs::path& part, const Error& system) {
    return Error(fmt::format("yazılamadı: {}", part.string()), system.text());
}

Error status_error(std::uint16_t status) {
    return Error(fmt::format("indirme başarısız (HTTP {})", status));
}

Status publish_link_progress(FreshChunk& c, std::string_view chunk, std::string_view stage,
                             const EventSender& events) {
    TULMO_CHECK(write_download_chunk(c, chunk));
    publish_event(events, event::LinkProgress{std::string(stage), c.received, c.content_length});
    return {};
}

// Hex case does not matter. On a mismatch the file is deleted, so that it can be neither used nor
// resumed from.
Status check_digest(const fs::path& path, const std::string& got, std::string_view expected,
                    std::string_view label) {
    if (base::equal_ignoring_ascii_case(got, expected)) return {};
    net_files::remove_quietly(path);
    return fail("{} özeti tutmuyor (beklenen {}…, gelen {}…) — dosya kullanılmadı", label,
                expected.substr(0, 12), std::string_view(got).substr(0, 12));
}

base::Status incomplete_error(std::uint64_t received, std::uint64_t expected) {
    return fail("indirme yarım kaldı ({} / {} MB) — yeniden dene, kaldığı yerden sürer",
                received / 1'048'576, expected / 1'048'576);
}

}  // namespace

fs::path download_name_for(const fs::path& final_path) {
    return fs::path(final_path.string() + ".download");
}

// "m.bin.download" becomes "m.bin.part", but a path without that ending keeps its own: "m.zip"
// becomes "m.zip.part".
fs::path part_name_for(const fs::path& download_path) {
    fs::path p = download_path;
    if (p.extension() == ".download") return p.replace_extension(".part");
    return fs::path(p.string() + ".part");
}

// Small chunks gather in the buffer; one that does not fit first pushes the buffered bytes out, so
// the file keeps arrival order. A chunk of at least kBufferBytes then goes straight to the file,
// and a smaller one starts the next buffer.
Status DownloadWriter::append(std::string_view bytes) {
    if (m_buffer.size() + bytes.size() <= kBufferBytes) {
        m_buffer.append(bytes);
        return {};
    }
    if (!m_buffer.empty()) {
        TULMO_CHECK(net_files::write(m_file, m_buffer));
        m_buffer.clear();
    }
    if (bytes.size() >= kBufferBytes) return net_files::write(m_file, bytes);
    m_buffer.append(bytes);
    return {};
}

// Bytes still in the buffer reach the file only here, so a download is complete only after this
// has succeeded. If that write fails, its error is returned, not that of the close.
Status DownloadWriter::finish() {
    if (!m_buffer.empty()) {
        auto st = net_files::write(m_file, m_buffer);
        m_buffer.clear();
        if (!st) {
            (void)m_file.close();
            return st;
        }
    }
    return net_files::finish(m_file);
}

// The sink has to write the chunk itself, through write_download_chunk or a helper built on it;
// otherwise nothing is stored or counted.
Status fresh_download(const FreshTransfer& t, const FreshSink& sink) {
    fs::path part = part_name_for(t.download_path);
    auto file = net_files::create(part, 0600);
    if (!file) return fail(write_error(part, file.error()));
    DownloadWriter writer(std::move(*file));
    std::uint64_t received = 0;
    std::optional<std::uint64_t> content_length;

    pnet::HttpRequest req;
    req.url = t.url;
    req.timeouts = t.timeouts;
    // The status is judged when the head arrives: a refused answer's body
    // is never written.
    auto head = pnet::http_stream(
        req,
        [&](const pnet::HttpHead& h) -> Status {
            if (h.status != 200) return fail(status_error(h.status));
            content_length = h.content_length;
            return {};
        },
        [&](std::string_view chunk) -> Status {
            FreshChunk c{writer, received, content_length};
            return sink(c, chunk);
        });
    // finish() comes before the removal so that the file is closed; its result is dropped because
    // the transfer's error is the one to report.
    if (!head) {
        (void)writer.finish();
        net_files::remove_quietly(part);
        return fail(std::move(head).error());
    }
    if (auto st = writer.finish(); !st) {
        net_files::remove_quietly(part);
        return st;
    }
    return net_files::rename_replacing(part, t.download_path);
}

// Sends at most one status per 250 ms, except that received == total goes out regardless, so the
// last figure is not lost. After one at 1000 ms, a chunk at 1100 ms is silent and one at 1250 ms
// reports. With an unknown total only the clock decides.
void publish_translator_download_progress(TranslatorProgress& p, std::string_view stage,
                                          std::uint64_t received,
                                          std::optional<std::uint64_t> total) {
    auto now = p.now();
    bool due = now - p.last_publication >= kTranslatorPublishEvery;
    bool last = total && received == *total;
    if (!due && !last) return;
    p.last_publication = now;
    TranslatorStatus s;
    s.state = TranslatorInstallState::Downloading;
    s.stage = std::string(stage);
    s.received = received;
    s.total = total;
    if (p.publish) p.publish(s);
}

void report_stt_tool_progress(TranslatorProgress& p, std::uint64_t received,
                              std::optional<std::uint64_t> total) {
    publish_translator_download_progress(p, "stt_tool", received, total);
}

void report_stt_gpu_progress(TranslatorProgress& p, std::uint64_t received,
                             std::optional<std::uint64_t> total) {
    publish_translator_download_progress(p, "stt_gpu", received, total);
}

Status write_download_chunk(FreshChunk& c, std::string_view chunk) {
    TULMO_CHECK(c.writer.append(chunk));
    c.received += chunk.size();
    return {};
}

Status write_chunk_with_progress(
    FreshChunk& c, std::string_view chunk, std::optional<std::uint64_t> total,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
    TULMO_CHECK(write_download_chunk(c, chunk));
    if (progress) progress(c.received, total);
    return {};
}

Status write_tool_chunk(FreshChunk& c, std::string_view chunk, const EventSender& events) {
    return publish_link_progress(c, chunk, "tool", events);
}

Status write_runtime_chunk(FreshChunk& c, std::string_view chunk, const EventSender& events) {
    return publish_link_progress(c, chunk, "runtime", events);
}

Status write_stt_model_chunk(FreshChunk& c, std::string_view chunk, TranslatorProgress& progress) {
    TULMO_CHECK(write_download_chunk(c, chunk));
    publish_translator_download_progress(progress, "stt_model", c.received, c.content_length);
    return {};
}

Status write_resumable_chunk(ResumableState& s, std::string_view chunk,
                             TranslatorProgress& progress) {
    if (translator_install_cancel.load(std::memory_order_relaxed) != 0) return fail("vazgeçildi");
    // With 40 of 100 bytes held, a continued answer has length 60; a length of 100 means the whole
    // file, so the old 40 bytes must go before the first write.
    if (s.first_chunk) {
        s.first_chunk = false;
        // The server ignored the range and sends the whole file.
        if (s.have > 0 && s.content_length == s.expected_size) {
            TULMO_CHECK(s.file.truncate());
            s.received = 0;
        }
    }
    // min() keeps the unsigned subtraction from wrapping. With 90 of 100 received, 10 are left and
    // a chunk of 20 is refused unwritten.
    if (chunk.size() > s.expected_size - std::min(s.received, s.expected_size)) {
        // Tells resumable_download to delete the part file, which then does not fit the expected
        // file and is no base for resuming.
        s.overflow = true;
        return incomplete_error(s.received + chunk.size(), s.expected_size);
    }
    TULMO_CHECK(s.file.write(chunk));
    s.received += chunk.size();
    publish_translator_download_progress(progress, s.stage, s.received, s.expected_size);
    return {};
}

Status resumable_download(const ResumableTransfer& t, TranslatorProgress& progress) {
    fs::path part = part_name_for(t.download_path);
    std::uint64_t have = net_files::file_size(part).value_or(0);
    if (have > t.expected_size) {
        net_files::remove_quietly(part);
        have = 0;
    }
    // A part file that already has the full size needs no request, as a range starting at its end
    // could not be satisfied; it goes straight to the rename.
    if (have != t.expected_size) {
        auto file = pnet::AppendFile::open(part);
        if (!file) return fail(write_error(part, file.error()));
        ResumableState state{*file, have, have, t.expected_size, std::nullopt, true, t.stage};
        pnet::HttpRequest req;
        req.url = t.url;
        req.timeouts = t.timeouts;
        if (have > 0) req.headers = fmt::format("Range: bytes={}-\r\n", have);
        auto head = pnet::http_stream(
            req,
            [&](const pnet::HttpHead& h) -> Status {
                if (h.status != 206 && h.status != 200) return fail(status_error(h.status));
                state.content_length = h.content_length;
                return {};
            },
            [&](std::string_view chunk) { return write_resumable_chunk(state, chunk, progress); });
        if (!head) {
            (void)file->close();
            // Other failures, such as a cancel or a lost connection, leave the part file for the
            // next attempt.
            if (state.overflow) net_files::remove_quietly(part);
            return fail(std::move(head).error());
        }
        if (state.received != t.expected_size) {
            (void)file->close();
            return incomplete_error(state.received, t.expected_size);
        }
        TULMO_CHECK(file->close());
    }
    return net_files::rename_replacing(part, t.download_path);
}

// A failed hash returns before the comparison, so the file is removed only on a real mismatch.
Status verify_file_sha256(const fs::path& path, std::string_view expected, std::string_view label) {
    auto got = TULMO_TRY(pnet::sha256_file_bytes_hex(path));
    return check_digest(path, got, expected, label);
}

Status verify_large_file_sha256(const fs::path& path, std::string_view expected,
                                std::string_view label) {
    auto got = TULMO_TRY(pnet::sha256_file_hex(path));
    return check_digest(path, got, expected, label);
}

}  // namespace tulmo::core
