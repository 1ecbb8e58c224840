#pragma once

// Named locks: the stand-in for a Local\ mutex used as a single-instance
// marker (tulmo-ui's "Tulmo.UI.<suffix>"). The lock `name` is the file
// "<name>.lock" in the per-user runtime folder, held with an open-file-
// description lock (fcntl F_OFD_SETLK): like flock it belongs to the open file
// and the kernel drops it when the holder dies, and unlike flock it can be
// tested (F_OFD_GETLK) without taking it, so a test never makes a starting
// holder fail its own claim. The file itself stays: removing it would let two
// processes hold "the" lock on two different files.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform {

class NamedLock {
  public:
    // Takes the lock when nobody holds it; nothing when someone does.
    static base::Result<std::optional<NamedLock>> try_acquire(std::string_view name);
    static base::Result<std::optional<NamedLock>> try_acquire_path(
        const std::filesystem::path& path);

    // Whether any open handle (another process's, or another handle of ours)
    // holds the lock. A lock file that does not exist is not held.
    static base::Result<bool> is_held(std::string_view name);
    static base::Result<bool> is_held_path(const std::filesystem::path& path);

    NamedLock(NamedLock&&) noexcept = default;
    NamedLock& operator=(NamedLock&&) noexcept = default;
    // Dropping the handle releases the lock.
    ~NamedLock() = default;

    const std::filesystem::path& path() const { return m_path; }

  private:
    NamedLock(std::filesystem::path path, UniqueFd fd)
        : m_path(std::move(path)), m_fd(std::move(fd)) {}

    std::filesystem::path m_path;
    UniqueFd m_fd;
};

}  // namespace tulmo::platform
