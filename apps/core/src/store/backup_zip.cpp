/*
 * Streams entries into an uncompressed ZIP archive in one pass, without knowing an entry's size or
 * checksum beforehand. begin_entry writes a local header with placeholders, write appends data
 * while updating the newest record, and end_entry patches the real CRC and sizes back into the
 * header. finish turns the collected records into the central directory, adds the end records,
 * then syncs and closes the file. Bytes are appended through put, which keeps m_offset equal to
 * the archive's length so far.
 */
#include "store/backup_zip.h"

#include <zlib.h>

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr std::uint16_t kVersion = 45;     // 4.5: ZIP64 fields
constexpr std::uint16_t kMadeBy = 0x002D;  // host 0 (MS-DOS), version 4.5
constexpr std::uint16_t kDosTime = 0x0000;
// Year since 1980, month and day share 7, 4 and 5 bits: (0 << 9) | (1 << 5) | 1 = 0x21.
constexpr std::uint16_t kDosDate = 0x0021;                 // 1980-01-01
constexpr std::uint32_t kExternalAttributes = 0x81A40000;  // 0100644 << 16
constexpr std::uint32_t k32Max = 0xFFFFFFFF;
constexpr std::uint16_t k16Max = 0xFFFF;

// Builds one record in memory with integers low byte first, as ZIP requires: u32(0x04034b50)
// appends 50 4B 03 04. The order of the chained calls is the field order on disk.
class Bytes {
  public:
    Bytes& u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) m_b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) m_b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& text(std::string_view s) {
        m_b.insert(m_b.end(), s.begin(), s.end());
        return *this;
    }
    std::span<const std::uint8_t> span() const { return m_b; }

  private:
    std::vector<std::uint8_t> m_b;
};

// 0xFFFFFFFF in a 32-bit field sends the reader to the ZIP64 data, so a value equal to that marker
// already counts as too large.
std::uint32_t narrow32(std::uint64_t v) {
    return v >= k32Max ? k32Max : static_cast<std::uint32_t>(v);
}

}  // namespace

ZipWriter::ZipWriter(platform::File file, fs::path path)
    : m_file(std::move(file)), m_path(std::move(path)) {
    m_buffer.reserve(kBufferSize);
}

ZipWriter::ZipWriter(ZipWriter&& o) noexcept
    : m_file(std::move(o.m_file)),
      m_path(std::move(o.m_path)),
      m_buffer(std::move(o.m_buffer)),
      m_offset(o.m_offset),
      m_records(std::move(o.m_records)),
      m_in_entry(o.m_in_entry) {}

Result<ZipWriter> ZipWriter::create(const fs::path& path) {
    auto file = platform::File::create_or_truncate(path, 0600);
    if (!file) {
        return base::fail(
            base::errno_error(fmt::format("yazılamadı: {}", path.string()), file.error()));
    }
    return ZipWriter(std::move(*file), path);
}

Error ZipWriter::write_error(int err) const {
    return base::errno_error(fmt::format("yazılamadı: {}", m_path.string()), err);
}

Status ZipWriter::flush() {
    if (auto written = m_file.write_all(m_buffer); !written) {
        return base::fail(write_error(written.error()));
    }
    m_buffer.clear();
    return {};
}

Status ZipWriter::put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // A full buffer is flushed at the end of the round, so the next round has room: with 8190
        // bytes held, 5 new ones go in as 2, a flush, then 3.
        std::size_t room = kBufferSize - m_buffer.size();
        std::size_t n = std::min(room, bytes.size());
        m_buffer.insert(m_buffer.end(), bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        m_offset += n;
        if (m_buffer.size() == kBufferSize) TULMO_CHECK(flush());
    }
    return {};
}

// The range must lie within bytes already put, because buffer positions are indexed unchecked.
// m_offset does not move.
Status ZipWriter::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Bytes still in the buffer are patched there; only those already in the
    // file cost a write, so small entries never touch the file twice.
    const std::uint64_t flushed = m_offset - m_buffer.size();
    // A patch may straddle the flushed boundary: with 8192 bytes on disk, four bytes for offset
    // 8190 put the last two at buffer positions 0 and 1 and leave the first two for the file
    // write.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint64_t at = offset + i;
        if (at >= flushed) m_buffer[static_cast<std::size_t>(at - flushed)] = bytes[i];
    }
    std::size_t on_disk =
        offset >= flushed
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), flushed - offset));
    if (auto written = m_file.write_all_at(bytes.first(on_disk), offset); !written) {
        return base::fail(write_error(written.error()));
    }
    return {};
}

Status ZipWriter::begin_entry(std::string_view name) {
    if (m_in_entry) TULMO_CHECK(end_entry());
    // Recorded before the header is put, so m_offset is still the header's first byte, from which
    // end_entry and the central directory count.
    m_records.push_back(
        {std::string(name), static_cast<std::uint32_t>(::crc32(0, nullptr, 0)), 0, m_offset});
    m_in_entry = true;
    Bytes h;
    h.u32(0x04034b50).u16(kVersion).u16(0).u16(0).u16(kDosTime).u16(kDosDate);
    h.u32(0).u32(k32Max).u32(k32Max);  // CRC and sizes: patched at the end
    h.u16(static_cast<std::uint16_t>(name.size())).u16(20).text(name);
    h.u16(0x0001).u16(16).u64(0).u64(0);
    return put(h.span());
}

Status ZipWriter::write(std::span<const std::uint8_t> bytes) {
    // Needs an earlier begin_entry, since the list must not be empty here.
    Record& r = m_records.back();
    // zlib's crc32 takes at most 4 GiB per call.
    for (std::span<const std::uint8_t> rest = bytes; !rest.empty();) {
        std::size_t n = std::min<std::size_t>(rest.size(), 1u << 30);
        // Continuing from the stored CRC gives the same value however the data is split over
        // calls.
        r.crc = static_cast<std::uint32_t>(::crc32(r.crc, rest.data(), static_cast<uInt>(n)));
        rest = rest.subspan(n);
    }
    r.size += bytes.size();
    return put(bytes);
}

Status ZipWriter::end_entry() {
    m_in_entry = false;
    const Record& r = m_records.back();
    Bytes crc;
    crc.u32(r.crc);
    // The CRC follows the 4-byte signature and five 16-bit fields, 4 + 5 * 2 = 14.
    TULMO_CHECK(patch(r.offset + 14, crc.span()));
    Bytes sizes;
    sizes.u64(r.size).u64(r.size);
    // The sizes come after 30 fixed bytes, the name and the extra field's 4-byte id and length: a
    // 5-character name in a header at 0 puts them at 39.
    return patch(r.offset + 30 + r.name.size() + 4, sizes.span());
}

Status ZipWriter::finish() {
    if (m_in_entry) TULMO_CHECK(end_entry());
    std::uint64_t cd_offset = m_offset;
    for (const Record& r : m_records) {
        bool big_offset = r.offset >= k32Max;
        Bytes c;
        c.u32(0x02014b50).u16(kMadeBy).u16(kVersion).u16(0).u16(0).u16(kDosTime).u16(kDosDate);
        c.u32(r.crc).u32(k32Max).u32(k32Max);
        c.u16(static_cast<std::uint16_t>(r.name.size())).u16(big_offset ? 28 : 20).u16(0);
        c.u16(0).u16(0).u32(kExternalAttributes).u32(narrow32(r.offset));
        c.text(r.name);
        c.u16(0x0001).u16(big_offset ? 24 : 16).u64(r.size).u64(r.size);
        if (big_offset) c.u64(r.offset);
        TULMO_CHECK(put(c.span()));
    }
    std::uint64_t cd_size = m_offset - cd_offset;
    std::uint64_t count = m_records.size();
    if (count > k16Max || cd_size >= k32Max || cd_offset >= k32Max) {
        std::uint64_t eocd64 = m_offset;
        Bytes z;
        // 44 is the record's length without its signature and this length field, 56 - 12.
        z.u32(0x06064b50).u64(44).u16(kMadeBy).u16(kVersion).u32(0).u32(0);
        z.u64(count).u64(count).u64(cd_size).u64(cd_offset);
        z.u32(0x07064b50).u32(0).u64(eocd64).u32(1);
        TULMO_CHECK(put(z.span()));
    }
    auto count16 = static_cast<std::uint16_t>(count > k16Max ? k16Max : count);
    Bytes e;
    e.u32(0x06054b50).u16(0).u16(0).u16(count16).u16(count16);
    e.u32(narrow32(cd_size)).u32(narrow32(cd_offset)).u16(0);
    TULMO_CHECK(put(e.span()));
    // The sync covers what has reached the file, so the buffered tail must be written first.
    TULMO_CHECK(flush());
    if (auto synced = m_file.sync(); !synced) return base::fail(write_error(synced.error()));
    if (auto closed = m_file.close(); !closed) return base::fail(write_error(closed.error()));
    return {};
}

}  // namespace tulmo::core
