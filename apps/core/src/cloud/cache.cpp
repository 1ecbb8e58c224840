/*
 * Downloads cloud and Discord sounds into the cache folder and trims that folder to a size limit.
 * A fetch checks its id, looks for a cached file, builds the headers and address, streams the body
 * to a .part file, renames that to a per-call temporary name and then moves it to the name other
 * calls look up. The final name therefore appears only after the whole body was written and
 * closed. Concurrent fetches coordinate through unique temporary names and a rename that does not
 * replace.
 */
#include "cloud/cache.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/net/http_client.h"

#include "cloud/auth.h"
#include "cloud/client.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileMode = 0600;
// Body pieces are gathered to this size before they are written: fewer
// system calls than one write per network read, little memory per fetch.
constexpr std::size_t kWriteBuffer = 8192;

// Atomic, so that fetches on different threads never draw the same number.
std::atomic<std::uint64_t> g_temp_serial{0};

// The match is case-sensitive, so "MP3" is refused. The extension becomes part of a file name, and
// this fixed list also keeps path separators out of it.
bool is_cloud_ext(std::string_view ext) {
    static constexpr std::string_view kExts[] = {"wav", "mp3", "ogg", "m4a", "flac", "webm"};
    return std::find(std::begin(kExts), std::end(kExts), ext) != std::end(kExts);
}

// The empty check is needed because all_of is true for an empty range. The id goes unescaped into
// both a file name and a URL path, which plain digits allow.
bool is_discord_id(std::string_view id) {
    if (id.empty() || id.size() > 25) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

base::Error write_error(const fs::path& path, int err) {
    return base::errno_error(fmt::format("yazılamadı: {}", path.string()), err);
}

// Gathers body pieces and writes them to the open file in kWriteBuffer runs.
class BufferedFile {
  public:
    explicit BufferedFile(platform::File file) : m_file(std::move(file)) {
        m_buffer.reserve(kWriteBuffer);
    }
    // Keeps the buffer below kWriteBuffer and the bytes in order. With 8000 bytes held, a 200-byte
    // piece would reach 8200, so the 8000 are written first and the 200 stay behind. A piece of
    // 8192 bytes or more skips the buffer, but only after the flush.
    platform::FileResult<void> write(std::string_view bytes) {
        if (m_buffer.size() + bytes.size() < kWriteBuffer) {
            m_buffer.append(bytes);
            return {};
        }
        if (auto r = flush(); !r) return r;
        if (bytes.size() >= kWriteBuffer) return write_now(bytes);
        m_buffer.append(bytes);
        return {};
    }
    // Has to be called after the last piece: nothing else writes the bytes still held in the
    // buffer, and a failure to write or close them shows up only in this result.
    platform::FileResult<void> finish() {
        if (auto r = flush(); !r) return r;
        return m_file.close();
    }

  private:
    platform::FileResult<void> flush() {
        auto r = write_now(m_buffer);
        // Cleared even when the write failed, so a later flush does not write the same bytes a
        // second time.
        m_buffer.clear();
        return r;
    }
    platform::FileResult<void> write_now(std::string_view bytes) {
        return m_file.write_all(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    platform::File m_file;
    std::string m_buffer;
};

// GET `url` into `part`, then rename it to `temp`. Only a 200 answer's body is
// written: any other status ends the transfer in its head, so an endless
// error body never reaches the disk. A failure leaves neither file; a 401
// goes through the sign-out rule and fails with its ApiError.
CloudResult<void> download(CloudSession& session, const std::string& url,
                           const std::string& headers, const fs::path& part, const fs::path& temp) {
    auto created = platform::File::create_or_truncate(part, kFileMode);
    if (!created) return std::unexpected(write_error(part, created.error()));
    BufferedFile out(std::move(*created));

    // The callbacks can return only a base::Status, so the HTTP status and the errno travel out
    // through these two variables.
    std::uint16_t refused_status = 0;
    int write_errno = 0;
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = headers;
    auto head = platform::net::http_stream(
        request,
        [&](const platform::net::HttpHead& h) -> base::Status {
            if (h.status == 200) return {};
            refused_status = h.status;
            return base::fail("indirme başarısız");
        },
        [&](std::string_view piece) -> base::Status {
            if (auto w = out.write(piece); !w) {
                write_errno = w.error();
                return base::fail("yazılamadı");
            }
            return {};
        });
    // Runs on success and failure alike, before the file is removed or renamed. A body smaller
    // than the buffer is first written here, so a full disk may show up only in `closed`.
    platform::FileResult<void> closed = out.finish();
    std::error_code ignored;
    // A refused status or a failed write also makes `head` an error, so these specific causes are
    // tested before it. Otherwise the caller would get the general transfer error.
    if (refused_status != 0) {
        fs::remove(part, ignored);
        if (refused_status == 401) {
            // The body was never read, so an empty one is passed. The sent headers let the rule
            // tell a 401 to the current token from one to an older token.
            auto judged = handle_api_response(session, 401, "", headers);
            if (!judged) return std::unexpected(judged.error());
        }
        return std::unexpected(
            base::Error(fmt::format("indirme başarısız (HTTP {})", refused_status)));
    }
    if (write_errno != 0) {
        fs::remove(part, ignored);
        return std::unexpected(write_error(part, write_errno));
    }
    if (!head) {
        fs::remove(part, ignored);
        return std::unexpected(head.error());
    }
    if (!closed) {
        fs::remove(part, ignored);
        return std::unexpected(write_error(part, closed.error()));
    }
    if (auto r = platform::rename_replace(part, temp); !r) {
        fs::remove(part, ignored);
        return std::unexpected(base::errno_error(
            fmt::format("indirilen dosya yerine konamadı: {}", temp.string()), r.error()));
    }
    return {};
}

base::Status ensure_cache_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The error code is tested and not the return value, because create_directories returns false
    // without an error when the folder already exists.
    if (ec) return base::fail(base::Error(ec.message()));
    return {};
}

// The header lines and the address of a download; signed out or without a
// configured service nothing is sent.
CloudResult<std::pair<std::string, std::string>> download_request(CloudSession& session,
                                                                  std::string_view path) {
    auto headers = cloud_auth_headers(session);
    if (!headers) return std::unexpected(headers.error());
    auto url = server_url_for(path);
    if (!url) return std::unexpected(url.error());
    return std::pair{std::move(*headers), std::move(*url)};
}

}  // namespace

std::string next_temp_serial() {
    // fetch_add returns the value before the addition, so process 4242 gets "4242-0" and then
    // "4242-1".
    return fmt::format("{}-{}", platform::current_pid(), g_temp_serial.fetch_add(1));
}

fs::path cloud_cache_dir(const fs::path& data_dir) { return data_dir / "cloud-cache"; }

CloudResult<fs::path> fetch_cloud_sound(CloudSession& session, std::string_view id,
                                        std::string_view ext) {
    if (!is_cloud_id(id)) return std::unexpected(base::Error("geçersiz ses kimliği"));
    if (!is_cloud_ext(ext)) return std::unexpected(base::Error("desteklenmeyen biçim"));
    const fs::path dir = cloud_cache_dir(session.data_dir());
    if (auto made = ensure_cache_dir(dir); !made) return std::unexpected(made.error());
    const fs::path final_path = dir / fmt::format("{}.{}", id, ext);
    std::error_code ec;
    // An error in this check counts as not cached, and the download goes ahead. The check comes
    // before download_request, which fails when signed out.
    if (fs::exists(final_path, ec)) return final_path;

    auto request = download_request(session, fmt::format("/v1/cloud/sounds/{}/file", id));
    if (!request) return std::unexpected(request.error());
    const std::string serial = next_temp_serial();
    const fs::path temp = dir / fmt::format("{}.{}.{}.dl", id, ext, serial);
    // Both temporary files lie in the cache folder itself, so the renames stay within one file
    // system.
    const fs::path part = dir / fmt::format("{}.{}.{}.part", id, ext, serial);
    if (auto got = download(session, request->second, request->first, part, temp); !got) {
        return std::unexpected(got.error());
    }
    if (auto moved = move_download_into_place(temp, final_path); !moved) {
        return std::unexpected(moved.error());
    }
    return final_path;
}

CloudResult<fs::path> fetch_discord_sound(CloudSession& session, std::string_view id) {
    if (!is_discord_id(id)) return std::unexpected(base::Error("geçersiz Discord ses kimliği"));
    const fs::path dir = cloud_cache_dir(session.data_dir());
    if (auto made = ensure_cache_dir(dir); !made) return std::unexpected(made.error());
    std::error_code ec;
    // This function never returns an .ogg, so a file of that name is dropped before the lookup.
    fs::remove(dir / fmt::format("discord-{}.ogg", id), ec);
    // The format is known only from the bytes, so a cached copy may have either extension and both
    // names are tried.
    for (std::string_view ext : {"mp3", "flac"}) {
        fs::path cached = dir / fmt::format("discord-{}.{}", id, ext);
        if (fs::exists(cached, ec)) return cached;
    }

    auto request = download_request(session, fmt::format("/v1/cloud/discord/sounds/{}/file", id));
    if (!request) return std::unexpected(request.error());
    const std::string serial = next_temp_serial();
    const fs::path temp = dir / fmt::format("discord-{}.{}.download", id, serial);
    const fs::path part = dir / fmt::format("discord-{}.{}.part", id, serial);
    if (auto got = download(session, request->second, request->first, part, temp); !got) {
        return std::unexpected(got.error());
    }

    // Only the first bytes matter; a read failure counts as empty content.
    std::string head;
    if (auto file = platform::File::open_read(temp)) {
        std::uint8_t buf[4];
        if (auto n = file->read(buf)) head.assign(reinterpret_cast<char*>(buf), *n);
    }
    std::string_view ext;
    if (head.starts_with("fLaC")) {
        ext = "flac";
    } else if (head.starts_with("ID3")) {
        // A frame header starts with eleven set bits: 0xFF, then a byte whose top three bits are
        // set. FF FB passes because 0xFB >= 0xE0. The casts matter where char is signed, since
        // 0xFF would compare as -1.
        ext = "mp3";
    } else if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
               static_cast<unsigned char>(head[1]) >= 0xE0) {
        ext = "mp3";  // an MPEG audio frame header
    } else {
        // Refused content is not kept, so the next call for this id downloads it again.
        fs::remove(temp, ec);
        return std::unexpected(base::Error("Discord sesi açılamadı"));
    }
    const fs::path final_path = dir / fmt::format("discord-{}.{}", id, ext);
    if (auto moved = move_download_into_place(temp, final_path); !moved) {
        return std::unexpected(moved.error());
    }
    return final_path;
}

base::Status move_download_into_place(const fs::path& temp, const fs::path& final_path) {
    // A failed rename is still a success if the final file exists afterwards, as when another
    // fetch finished first. The temporary file is removed in either case.
    if (platform::rename_no_replace(temp, final_path)) return {};
    std::error_code ec;
    fs::remove(temp, ec);
    if (fs::exists(final_path, ec)) return {};
    return base::fail(fmt::format("indirilen dosya yerine konamadı: {}", final_path.string()));
}

CloudResult<fs::path> fetch_with_throttle_retries(
    const std::function<CloudResult<fs::path>()>& fetch, const RetrySleep& sleep) {
    std::int64_t wait_ms = 1500;
    // Waits run 1500, 2250, 3375, 5062, 7593 and then 10000, as 7593 + 3796 = 11389 exceeds the
    // cap. With 25 retries, `fetch` is called at most 26 times.
    for (int retries = 0;; ++retries) {
        auto got = fetch();
        if (got || retries >= kThrottleRetries ||
            cloud_error_text(got.error()).find("HTTP 429") == std::string::npos) {
            return got;
        }
        sleep(std::chrono::milliseconds(wait_ms));
        wait_ms = std::min<std::int64_t>(wait_ms + wait_ms / 2, 10'000);
    }
}

void prune_cloud_cache(const CloudSession& session, std::uint64_t limit) {
    prune_cache_folder(cloud_cache_dir(session.data_dir()), limit);
}

void prune_cache_folder(const fs::path& folder, std::uint64_t limit) {
    struct Entry {
        std::int64_t time;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A read error ends the walk, but the entries gathered so far are still pruned.
        if (ec) break;
        // The entry itself, never what a link points to; unreadable ones
        // are skipped.
        auto st = platform::stat_entry(it->path());
        if (!st || !st->regular) continue;
        entries.push_back({st->mtime_ns, st->size, it->path()});
        total += st->size;
    }
    if (total <= limit) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.time, a.size, a.path) < std::tie(b.time, b.size, b.path);
    });
    for (const Entry& e : entries) {
        if (total <= limit) break;
        std::error_code rm;
        // Only a confirmed removal lowers the total. A file that cannot be deleted still counts,
        // and the next oldest is tried.
        if (fs::remove(e.path, rm) && !rm) total -= e.size;
    }
}

}  // namespace tulmo::core::cloud
