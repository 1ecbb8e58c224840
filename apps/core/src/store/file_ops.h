#pragma once

// The few POSIX file operations the library needs beyond std::filesystem:
// close-on-exec descriptors, private (0600) files created exclusively, copies
// flushed to disk before they are renamed into place, renames that never
// replace, and removal of empty folders only. Errors are errno values; the
// callers turn them into their own sentences.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

namespace tulmo::core {

// One open file descriptor, closed when dropped.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Opens an existing file for reading (close-on-exec).
    static std::expected<FileHandle, int> open_read(const std::filesystem::path& path);

    // Reads up to out.size() bytes; 0 at the end of the file. An interrupted
    // read is repeated.
    std::expected<std::size_t, int> read(std::span<std::uint8_t> out);

    int fd() const { return m_fd; }

  private:
    int m_fd = -1;
};

// Reads the whole file into memory.
std::expected<std::vector<std::uint8_t>, int> read_whole_file(const std::filesystem::path& path);

// Copies `from` into a new file `to` (created exclusively, mode 0600) and
// flushes it to disk. A partly written `to` is removed on failure.
std::expected<void, int> copy_to_new_file(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Renames `from` to `to` only when nothing exists at `to` (EEXIST otherwise).
std::expected<void, int> rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Flushes a folder's entries to disk, so that a rename inside it survives a
// crash. Failures are ignored: the rename itself already happened.
void sync_folder(const std::filesystem::path& dir);

// Creates an empty file with mode 0600 when nothing exists at the path;
// returns true when it created one.
bool create_private_file(const std::filesystem::path& path);

// Removes a folder only when it is empty; never removes a file.
std::expected<void, int> remove_empty_folder(const std::filesystem::path& dir);

// The real user id of this process.
std::uint32_t current_uid();

}  // namespace tulmo::core
