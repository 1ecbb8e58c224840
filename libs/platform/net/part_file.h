#pragma once

// Files that downloads and archive members are written to: created with a
// mode (0600 for data, 0700 for programs: never setuid, setgid, group or
// other bits), written whole, flushed to disk, then renamed into place.
// Every descriptor is close-on-exec.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform::net {

class PartFile {
  public:
    // Creates or truncates `path` for writing with `mode` (also applied to
    // an existing file). Fails with the system error alone.
    static base::Result<PartFile> create(const std::filesystem::path& path, unsigned mode = 0600);
    // Opens `path` for appending, creating it (mode 0600) when missing.
    static base::Result<PartFile> open_append(const std::filesystem::path& path);

    // Writes all of `bytes` (interrupted writes retried); the system error.
    base::Status write(std::string_view bytes);
    // Cuts the file to nothing; later writes start at 0.
    base::Status truncate();
    // Flushes to disk and closes; the system error.
    base::Status close();
    bool is_open() const { return m_fd.valid(); }

  private:
    explicit PartFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// The size of an existing file; nothing when there is none.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

// Renames `from` over `to`, replacing a file there. On Linux this replaces
// even a file a running program holds open; it fails only when the rename
// itself does (a folder in the way, another file system). The system error.
base::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, ignoring any failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace tulmo::platform::net
