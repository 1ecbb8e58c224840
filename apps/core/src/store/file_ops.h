#pragma once

// The library's file operations beyond std::filesystem, on the platform's
// file layer: close-on-exec descriptors, private (0600) files created
// exclusively, copies flushed to disk before they are renamed into place,
// renames that never replace, and removal of empty folders only. Errors are
// errno values; the callers turn them into their own sentences.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tulmo::core {

// One open file descriptor, closed when dropped.
using FileHandle = platform::File;

// The most a sound (or a sound list) read whole may hold: 1 GiB, the bound a
// backup already keeps for one sound. The decoder's 20-minute rule would
// allow more for raw multichannel audio, so the byte cap is the smaller one
// that still holds any sound the decoder accepts at ordinary rates.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{1} << 30;

// Reads the whole of a regular file into memory; EFBIG past `max_bytes`,
// platform::kNotRegularFile for a FIFO, a device or a folder.
std::expected<std::vector<std::uint8_t>, int> read_whole_file(
    const std::filesystem::path& path, std::uint64_t max_bytes = kMaxWholeFileBytes);

// The text of a read_whole_file failure: the cap named for EFBIG.
std::string whole_file_error_text(int err, std::uint64_t max_bytes = kMaxWholeFileBytes);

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
