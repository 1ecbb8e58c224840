#pragma once

// Reading a backup archive: the zip opened through its central directory,
// entries found by their exact name, and the verified copy of one entry into a
// file. Only stored and deflated entries are opened; any other method and any
// encrypted entry is refused before a byte of it is read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

struct zip;
struct zip_file;

namespace tulmo::core {

struct ZipCloser {
    void operator()(struct zip* z) const;
};
struct ZipFileCloser {
    void operator()(struct zip_file* f) const;
};
using ZipFilePtr = std::unique_ptr<struct zip_file, ZipFileCloser>;

// One opened entry: its declared (central directory) size and the stream of
// its uncompressed bytes, whose CRC-32 is checked at its end.
struct ZipEntry {
    std::uint64_t declared_size = 0;
    ZipFilePtr file;
};

class BackupArchive {
  public:
    // "açılamadı: {}" (the path) with the system's error; "Tulmo yedeği değil
    // (zip okunamadı)" with the archive reader's error for anything that is
    // not a readable single-disk zip.
    static base::Result<BackupArchive> open(const std::filesystem::path& path);

    // The entry of exactly this name, opened for reading; the archive
    // reader's error when it is missing, of another method, or encrypted.
    base::Result<ZipEntry> open_entry(std::string_view name) const;

    // The declared size of an entry, when the archive has one of that name.
    std::optional<std::uint64_t> declared_size(std::string_view name) const;

  private:
    std::unique_ptr<struct zip, ZipCloser> m_zip;
};

// Reads up to out.size() bytes of an entry; 0 at its end. The archive
// reader's error (a CRC mismatch among them).
base::Result<std::size_t> read_entry(ZipEntry& entry, std::span<std::uint8_t> out);

struct EntryExpectation {
    std::uint64_t size = 0;
    std::string hash;
};

// Copies one entry into `destination` (created or truncated, 0600) in 256 KiB
// reads, within 512 MiB without an expectation and 1 GiB with one; with one,
// the declared size must equal `size` and the BLAKE3 digest must equal
// `hash` byte for byte. Never more bytes than the entry declares are taken: a
// stream longer than its declared size is refused as too large. A failure
// leaves what was written.
base::Status unpack_backup_entry(const BackupArchive& archive, std::string_view name,
                                 const std::filesystem::path& destination,
                                 const std::optional<EntryExpectation>& expect);

}  // namespace tulmo::core
