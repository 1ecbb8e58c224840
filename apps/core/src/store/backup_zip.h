#pragma once

// The backup archive's own ZIP writer. Every entry is stored (not
// compressed) with fixed record values, so that an archive depends only on
// its entries: method 0, flags 0, the DOS time 1980-01-01 00:00:00, version
// 4.5 (needed and made by, host MS-DOS), external attributes for a 0100644
// regular file, and a ZIP64 extra field in every local header carrying both
// sizes (the 32-bit size fields hold 0xFFFFFFFF), so an entry of any size is
// written in one pass. The central directory repeats the sizes in its own
// ZIP64 field, with the local header offset when that reaches 4 GiB; the
// ZIP64 end records are written only when the entry count or the central
// directory's size or offset need them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace tulmo::core {

class ZipWriter {
  public:
    // Creates (or truncates) the file, mode 0600; "yazılamadı: {}" (the path)
    // with the system's error as cause.
    static base::Result<ZipWriter> create(const std::filesystem::path& path);

    ZipWriter(ZipWriter&& o) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter() = default;

    // One entry at a time: begin, write its bytes, end. Names are ASCII.
    base::Status begin_entry(std::string_view name);
    base::Status write(std::span<const std::uint8_t> bytes);
    base::Status end_entry();

    // The central directory and end records; flushes the file to disk and
    // closes it.
    base::Status finish();

  private:
    struct Record {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };

    ZipWriter(platform::File file, std::filesystem::path path);
    base::Status put(std::span<const std::uint8_t> bytes);
    base::Status flush();
    base::Status patch(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    base::Error write_error(int err) const;

    platform::File m_file;
    std::filesystem::path m_path;
    // Everything goes through this 8 KiB buffer; the header patches after an
    // entry's data go into the buffer, or to the file for the part already
    // flushed.
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_offset = 0;  // bytes written so far, buffer included
    std::vector<Record> m_records;
    bool m_in_entry = false;
};

}  // namespace tulmo::core
