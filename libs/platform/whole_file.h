#pragma once

// Small files read and written whole: markers, records and log tails. Every
// descriptor is close-on-exec; a replaced file is never seen half-written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform {

// The file's bytes. Fails with "dosya okunamadı: {}" over the system error.
base::Result<std::string> read_file(const std::filesystem::path& path);

// The last `max_bytes` bytes of a file at least that long, else all of it.
// When the size cannot be learnt, or positioning fails, reads from the start.
base::Result<std::string> read_file_tail(const std::filesystem::path& path,
                                         std::uint64_t max_bytes);

// The bytes of a regular file of at most `max_bytes`, opened without
// blocking and without following a final symbolic link, so that a name
// someone else chose can never stall the reader (a FIFO, a device) or fill
// its memory. Anything else fails: "dosya okunamadı: {}" over the system
// error, kNotRegularFileErrno for what is not a regular file, EFBIG beyond
// the limit.
base::Result<std::string> read_regular_file_bounded(const std::filesystem::path& path,
                                                    std::size_t max_bytes);

// Creates or replaces `path` with `bytes`: written to a temporary name beside
// it (mode 0600, unique per call, so that concurrent writers never share one),
// flushed to disk, then renamed over `path`. Fails with
// "dosya yazılamadı: {}" over the system error; the temporary file is removed.
base::Status replace_file(const std::filesystem::path& path, std::string_view bytes);
// The same with the new file's mode given (the umask applies), for files a
// user chose the place of.
base::Status replace_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

}  // namespace tulmo::platform
