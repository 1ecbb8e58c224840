#pragma once

// The file layer: the file work that must be exclusive, flushed or renamed,
// which std::filesystem does not give. Descriptors are close-on-exec;
// interrupted calls are repeated. Errors are errno values, so that callers
// keep their own sentences (base::errno_error turns one into a cause).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "base/error.h"

namespace tulmo::platform {

template <class T>
using FileResult = std::expected<T, int>;

// What open_read answers for a FIFO, a device or a socket; its
// text comes from base::errno_text.
inline constexpr int kNotRegularFile = base::kNotRegularFileErrno;

// One open file, closed when dropped.
class File {
  public:
    File() = default;
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // An existing regular file (links followed), for reading. Opened without
    // blocking, so a FIFO or a device never holds the caller, then refused
    // with EISDIR for a folder and kNotRegularFile for anything else that is
    // not a regular file: every path from
    // outside is opened here.
    static FileResult<File> open_read(const std::filesystem::path& path);
    // A new file for writing with `mode`; EEXIST when anything is at the path.
    static FileResult<File> create_new(const std::filesystem::path& path, std::uint32_t mode);
    // A file for writing with `mode` when it is made, emptied when it exists.
    static FileResult<File> create_or_truncate(const std::filesystem::path& path,
                                               std::uint32_t mode);

    // Up to out.size() bytes; 0 at the end of the file.
    FileResult<std::size_t> read(std::span<std::uint8_t> out);
    // All of `bytes` at the current position.
    FileResult<void> write_all(std::span<const std::uint8_t> bytes);
    // All of `bytes` at `offset`, the current position unchanged.
    FileResult<void> write_all_at(std::span<const std::uint8_t> bytes, std::uint64_t offset);
    // Flushes the file's data and size to disk.
    FileResult<void> sync();
    // The file's size, as the system knows it now.
    FileResult<std::uint64_t> size() const;
    // Closes now, reporting a failed close (a write the system could not
    // finish); the file is empty afterwards either way.
    FileResult<void> close();

    // Takes an exclusive lock on the open file without waiting: false when
    // another open of it holds one. The lock goes with the descriptor, so a
    // killed holder leaves none.
    FileResult<bool> try_lock();

    bool is_open() const { return m_fd >= 0; }
    // The descriptor, for a library that reads through it (libzip).
    int fd() const { return m_fd; }
    // Gives up the descriptor to a library that took ownership of it; the
    // File is empty afterwards.
    int release();

  private:
    explicit File(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Renames `from` to `to` only when nothing exists at `to` (EEXIST otherwise).
FileResult<void> rename_no_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to);
// Renames `from` to `to`, replacing what is at `to` in one step.
FileResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes a folder's entries to disk, so that a rename inside it survives a
// crash. Failures are ignored: the rename itself already happened.
void sync_dir(const std::filesystem::path& dir);
// Creates one folder with `mode` (narrowed by the umask); EEXIST when
// anything is at the path, which is never reused.
FileResult<void> create_dir_new(const std::filesystem::path& dir, std::uint32_t mode);
// Removes a folder only when it is empty; never removes a file.
FileResult<void> remove_empty_dir(const std::filesystem::path& dir);
// Sets the permission bits of what is at `path` (following a link).
FileResult<void> set_mode(const std::filesystem::path& path, std::uint32_t mode);

// The owner and permission bits of what is at the path itself (a link is
// not followed).
struct FileOwnerMode {
    std::uint32_t uid = 0;
    std::uint32_t mode = 0;  // the permission bits only (07777)
};
FileResult<FileOwnerMode> owner_and_mode(const std::filesystem::path& path);
// Whether the path is owned by this process's user and no one else may
// touch it: no group or other bits in its mode.
bool owned_by_me_and_private(const std::filesystem::path& path);

// What is at a path itself (a link is not followed), in one call: whether
// it is a regular file, its modification time in nanoseconds since 1970 and
// its size.
struct EntryStat {
    bool regular = false;
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
};
FileResult<EntryStat> stat_entry(const std::filesystem::path& path);

// The real user id of this process.
std::uint32_t current_uid();
// The id of this process.
std::int32_t current_pid();

}  // namespace tulmo::platform
