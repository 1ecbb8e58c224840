#pragma once

// The part file of a resumable download: opened for appending (created 0600
// when missing), cut back to nothing when a server ignores the range, flushed
// to disk when closed. Everything else a download writes goes through the
// file layer (platform/file.h), which has no appending or truncating form.

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform::net {

class AppendFile {
  public:
    // Opens `path` for appending, creating it (0600) when missing. Fails
    // with the system error alone.
    static base::Result<AppendFile> open(const std::filesystem::path& path);

    // Writes all of `bytes` at the end (interrupted writes retried).
    base::Status write(std::string_view bytes);
    // Cuts the file to nothing; later writes start at 0.
    base::Status truncate();
    // Flushes to disk and closes.
    base::Status close();

  private:
    explicit AppendFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

}  // namespace tulmo::platform::net
