#pragma once

// Sharing uploads: a library sound packed for sharing (small files as they
// are, large or lossless ones re-encoded to Ogg Vorbis that must then fit in
// 5 MB), sent with its metadata, and pack covers. Every file is opened
// without blocking and taken only when it is a regular file, then read
// through that one descriptor, at most its limit and one byte: a device or a
// FIFO named as a sound or a cover never holds or floods the caller.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

#include "cloud/request.h"
#include "cloud/session.h"

namespace tulmo::core::cloud {

// WAV and FLAC go as they are up to 1 MiB, other files up to 5 MiB; an
// encoded copy and any upload must fit in 5 MiB; a cover in 512 KiB.
inline constexpr std::uint64_t kShareLosslessLimit = 1'048'576;
inline constexpr std::uint64_t kShareLimit = 5'242'880;
inline constexpr std::uint64_t kCoverLimit = 524'288;
inline constexpr std::uint64_t kUploadReplyLimit = 1'048'576;

// The file to upload. A temporary one (an encoded copy in "tulmo-share")
// is deleted when the value is dropped, on every path; a plain one is the
// library's own file and is never touched.
class ShareFile {
  public:
    ShareFile(std::filesystem::path path, bool temporary)
        : m_path(std::move(path)), m_temporary(temporary) {}
    ShareFile(ShareFile&& o) noexcept : m_path(std::move(o.m_path)), m_temporary(o.m_temporary) {
        o.m_temporary = false;
    }
    ShareFile& operator=(ShareFile&&) = delete;
    ShareFile(const ShareFile&) = delete;
    ~ShareFile();

    const std::filesystem::path& path() const { return m_path; }
    bool temporary() const { return m_temporary; }

  private:
    std::filesystem::path m_path;
    bool m_temporary;
};

// "tulmo-share" of the per-user temporary folder, created 0700. Never the
// system's temporary folder, which all users share.
base::Result<std::filesystem::path> share_dir();

// What to upload for the sound file at `path`: the file itself, or an Ogg
// Vorbis copy at 160 kbps. A missing file, or one that is not a regular
// file: "sesin dosyası yok; önce dosyayı bul".
base::Result<ShareFile> pack_sound_for_share(const std::filesystem::path& path);

// POSTs the file to /v1/cloud/sounds with the metadata as "X-Tulmo-Meta"
// (compact JSON, URL-safe base64); the service's reply.
CloudResult<base::Json> upload_shared_sound(CloudSession& session,
                                            const std::filesystem::path& path,
                                            const base::Json& metadata);

// POSTs the picture to /v1/cloud/packs/{id}/cover; the service's reply.
CloudResult<base::Json> upload_pack_cover(CloudSession& session, std::string_view pack_id,
                                          const std::filesystem::path& path);

// A regular file's bytes, read through one descriptor opened without
// blocking. The error is the file layer's errno; more than `limit` bytes
// give EFBIG.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path,
                                                  std::uint64_t limit);

}  // namespace tulmo::core::cloud
