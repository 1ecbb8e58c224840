/*
 * Picks the bytes that leave the machine for a shared sound or a pack cover, then posts them with
 * the session's headers. A caller gets a ShareFile from pack_sound_for_share and passes its path
 * to upload_shared_sound, keeping the ShareFile until the upload returns, since dropping it
 * deletes an encoded copy. Both uploads read the whole file into memory through read_regular_file,
 * which enforces the size limit, and end in post_bytes.
 */
#include "cloud/share.h"

#include <cerrno>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/json_write.h"
#include "engine/export.h"
#include "platform/file.h"
#include "platform/net/http_client.h"

#include "cloud/auth.h"
#include "cloud/cache.h"
#include "cloud/client.h"

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;

// 160 kbps is 20,000 bytes a second, so a copy reaches the 5,242,880 byte limit after roughly 262
// seconds of sound.
constexpr std::uint32_t kShareKbps = 160;
constexpr std::string_view kNoSoundFile = "sesin dosyası yok; önce dosyayı bul";
constexpr std::string_view kTooLongEncoded =
    "ses paylaşım için çok uzun (sıkıştırılınca da 5 MB'ı aşıyor); paylaşmadan önce kırp";

// Changes only A to Z, so the bytes of a UTF-8 letter pass through as they are and the locale
// plays no part.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// One POST of bytes with the session's header lines and `extra` after them.
CloudResult<base::Json> post_bytes(CloudSession& session, std::string_view path,
                                   std::string_view extra, std::string body) {
    auto headers = cloud_auth_headers(session);
    if (!headers) return std::unexpected(headers.error());
    auto url = server_url_for(path);
    if (!url) return std::unexpected(url.error());
    *headers += "Content-Type: application/octet-stream\r\n";
    *headers += extra;
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(*url);
    // Not moved from: handle_api_response needs the same header text once the reply is in.
    request.headers = *headers;
    request.body = std::move(body);
    auto reply = platform::net::http_request(request, kUploadReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto value = handle_api_response(session, reply->status, reply->body, *headers);
    if (!value) return std::unexpected(value.error());
    return std::move(*value);
}

}  // namespace

ShareFile::~ShareFile() {
    if (!m_temporary) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove(m_path, ignored);
}

std::expected<std::string, int> read_regular_file(const fs::path& path, std::uint64_t limit) {
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    std::string out;
    std::uint8_t buf[65536];
    for (;;) {
        auto n = file->read(buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), *n);
        // Checked after each chunk, so a file that grows while being read is still cut off.
        // Exactly `limit` bytes pass; one more gives EFBIG.
        if (out.size() > limit) return std::unexpected(EFBIG);
    }
    return out;
}

base::Result<fs::path> share_dir() {
    auto temp = base::user_temp_dir();
    if (!temp) return std::unexpected(temp.error());
    fs::path dir = *temp / "tulmo-share";
    // An existing folder is expected, as nothing here removes it after a share; it must then pass
    // the ownership check below like a new one.
    if (auto made = platform::create_dir_new(dir, 0700); !made && made.error() != EEXIST) {
        return base::fail(base::errno_error(dir.string(), made.error()));
    }
    if (!platform::owned_by_me_and_private(dir)) {
        return base::fail(base::Error(fmt::format("klasör güvenli değil: {}", dir.string())));
    }
    return dir;
}

base::Result<ShareFile> pack_sound_for_share(const fs::path& path) {
    std::uint64_t size = 0;
    {
        auto file = platform::File::open_read(path);
        if (!file) return base::fail(std::string(kNoSoundFile));
        auto known = file->size();
        if (!known) return base::fail(std::string(kNoSoundFile));
        size = *known;
    }
    std::string ext = path.extension().string();
    // substr(1) drops the dot and would throw on an empty string, hence the test. "c.WAV" gives
    // "wav".
    if (!ext.empty()) ext = lower_ascii(ext.substr(1));
    const bool lossless = ext == "wav" || ext == "flac";
    // At 1,048,577 bytes a WAV is encoded while an MP3 goes as it is; at 5,242,881 both are
    // encoded.
    if (size <= kShareLimit && !(lossless && size > kShareLosslessLimit)) {
        return ShareFile(path, false);
    }
    auto dir = share_dir();
    if (!dir) return std::unexpected(dir.error());
    // Made before the export so that a failed or oversized copy is deleted on the early returns.
    ShareFile out(*dir / (next_temp_serial() + ".ogg"), true);
    auto written = engine::export_audio(path, out.path(), engine::ExportFormat::ogg, kShareKbps);
    if (!written) {
        return base::fail(
            fmt::format("ses paylaşım için sıkıştırılamadı: {}", written.error().text()));
    }
    std::error_code ec;
    const auto encoded = fs::file_size(out.path(), ec);
    if (ec || encoded > kShareLimit) return base::fail(std::string(kTooLongEncoded));
    return out;
}

CloudResult<base::Json> upload_shared_sound(CloudSession& session, const fs::path& path,
                                            const base::Json& metadata) {
    auto bytes = read_regular_file(path, kShareLimit);
    if (!bytes) {
        if (bytes.error() == EFBIG) {
            return std::unexpected(
                base::Error("ses dosyası 5 MB'tan büyük; paylaşmadan önce kırp"));
        }
        return std::unexpected(
            base::errno_error(fmt::format("ses dosyası yok: {}", path.string()), bytes.error()));
    }
    // Base64url yields plain ASCII without line breaks, so names with Turkish letters fit in one
    // header line.
    const std::string meta = base64url_encode(base::json_to_text(metadata));
    return post_bytes(session, "/v1/cloud/sounds", fmt::format("X-Tulmo-Meta: {}\r\n", meta),
                      std::move(*bytes));
}

CloudResult<base::Json> upload_pack_cover(CloudSession& session, std::string_view pack_id,
                                          const fs::path& path) {
    // Checked before the id becomes part of the URL path and before the file is opened.
    if (!is_cloud_id(pack_id)) return std::unexpected(base::Error("geçersiz paket kimliği"));
    auto bytes = read_regular_file(path, kCoverLimit);
    if (!bytes) {
        if (bytes.error() == EFBIG) {
            return std::unexpected(base::Error("kapak resmi 512 KB'tan büyük olamaz"));
        }
        return std::unexpected(
            base::errno_error(fmt::format("resim yok: {}", path.string()), bytes.error()));
    }
    return post_bytes(session, fmt::format("/v1/cloud/packs/{}/cover", pack_id), "",
                      std::move(*bytes));
}

}  // namespace tulmo::core::cloud
