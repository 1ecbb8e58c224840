#pragma once

// Verified downloads: the bytes go to a part file in the destination folder,
// the complete file is renamed to its download name, its SHA-256 is checked,
// and only then does the downloader move, extract or install it.
//
// Two transfers:
//   fresh      the part file is created anew; only a 200 answer is written
//              (any other status ends the transfer when its head arrives,
//              before a byte of its body is written: an error answer with an
//              endless body must not fill the disk), and a failure leaves
//              neither a part nor a download file;
//   resumable  the part file is kept across attempts and continued with a
//              "Range" line; it needs the expected size.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "platform/net/http_client.h"
#include "platform/net/part_file.h"

#include "protocol/event_bus.h"
#include "protocol/results_speech.h"

namespace tulmo::core {

// The translator installation's cancel flag: cleared when an installation
// starts, set by "translator.cancel"; read by the resumable sink between
// chunks (a late read delays the cancellation by one chunk).
extern std::atomic<std::uint8_t> translator_install_cancel;

// The download name of a final file ("{}.download") and the part name of a
// download name (its last extension "download" replaced by "part":
// "x.bin.download" -> "x.bin.part", "engine.download" -> "engine.part").
std::filesystem::path download_name_for(const std::filesystem::path& final_path);
std::filesystem::path part_name_for(const std::filesystem::path& download_path);

// The 8 KiB buffered writer over a part file.
class DownloadWriter {
  public:
    explicit DownloadWriter(platform::File file) : m_file(std::move(file)) {}
    base::Status append(std::string_view bytes);
    // Writes what is buffered, flushes to disk, closes.
    base::Status finish();

  private:
    static constexpr std::size_t kBufferBytes = 8192;
    platform::File m_file;
    std::string m_buffer;
};

// What a fresh transfer's sink sees with each chunk.
struct FreshChunk {
    DownloadWriter& writer;
    std::uint64_t& received;  // the byte counter, before this chunk
    std::optional<std::uint64_t> content_length;
};
using FreshSink = std::function<base::Status(FreshChunk&, std::string_view)>;

struct FreshTransfer {
    std::string url;
    std::filesystem::path download_path;  // the part file is part_name_for(download_path)
    platform::net::HttpTimeouts timeouts = platform::net::default_http_timeouts();
};
// Fails with "yazılamadı: {}" (the part path), the client's errors,
// "indirme başarısız (HTTP {})", a sink's error, or a flush or rename error.
base::Status fresh_download(const FreshTransfer& transfer, const FreshSink& sink);

// The translator installation's progress: each publication becomes a
// `TranslatorStatus` "downloading" handed to `publish`, at most every
// 250 ms, the chunk that reaches a known total always.
struct TranslatorProgress {
    std::function<void(const TranslatorStatus&)> publish;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // The install worker sets it one second before its start, so that the
    // first chunk is always published.
    std::chrono::steady_clock::time_point last_publication;
};
void publish_translator_download_progress(TranslatorProgress& progress, std::string_view stage,
                                          std::uint64_t received,
                                          std::optional<std::uint64_t> total);
void report_stt_tool_progress(TranslatorProgress& progress, std::uint64_t received,
                              std::optional<std::uint64_t> total);
void report_stt_gpu_progress(TranslatorProgress& progress, std::uint64_t received,
                             std::optional<std::uint64_t> total);

// The fresh sinks.
base::Status write_download_chunk(FreshChunk& c, std::string_view chunk);
base::Status write_chunk_with_progress(
    FreshChunk& c, std::string_view chunk, std::optional<std::uint64_t> total,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress);
// These two publish "link_progress" {stage "tool" / "runtime", received,
// total = the Content-Length} after every chunk, unthrottled.
base::Status write_tool_chunk(FreshChunk& c, std::string_view chunk, const EventSender& events);
base::Status write_runtime_chunk(FreshChunk& c, std::string_view chunk, const EventSender& events);
// Stage "stt_model", total = the Content-Length when the answer has one.
base::Status write_stt_model_chunk(FreshChunk& c, std::string_view chunk,
                                   TranslatorProgress& progress);

struct ResumableTransfer {
    std::string url;
    std::filesystem::path download_path;
    std::uint64_t expected_size = 0;
    std::string stage;  // "engine", "model", "smart"
    platform::net::HttpTimeouts timeouts = platform::net::default_http_timeouts();
};

// The state of one resumable transfer that its sink works on.
struct ResumableState {
    platform::net::AppendFile& file;
    std::uint64_t have = 0;      // bytes in the part file at the start
    std::uint64_t received = 0;  // the counter, from `have`
    std::uint64_t expected_size = 0;
    std::optional<std::uint64_t> content_length;
    bool first_chunk = true;
    std::string_view stage;
    bool overflow = false;  // the body went past the expected size
};
// "vazgeçildi" when the cancel flag is set; on the first chunk, a server
// that ignored the range and sends the whole file restarts the part file. A
// body that would take the file past the expected size stops the transfer
// before that chunk is written (the sizes are exact; an endless body must not
// fill the disk).
base::Status write_resumable_chunk(ResumableState& state, std::string_view chunk,
                                   TranslatorProgress& progress);

// Fails with "yazılamadı: {}", the client's errors, "indirme başarısız
// (HTTP {})" (the part file stays), "vazgeçildi", or "indirme yarım kaldı
// ({} / {} MB) — yeniden dene, kaldığı yerden sürer" (also for a body past
// the expected size, whose part file is then deleted); a part file of
// exactly the expected size makes no request.
base::Status resumable_download(const ResumableTransfer& transfer, TranslatorProgress& progress);

// Checks a file's SHA-256 against `expected` (ASCII case ignored). A
// mismatch removes the file: "{label} özeti tutmuyor (beklenen {12}…, gelen
// {12}…) — dosya kullanılmadı". The whole file is read into memory; the
// large form reads it in 1 MiB chunks.
base::Status verify_file_sha256(const std::filesystem::path& path, std::string_view expected,
                                std::string_view label);
base::Status verify_large_file_sha256(const std::filesystem::path& path, std::string_view expected,
                                      std::string_view label);

}  // namespace tulmo::core
