/*
 * Opens a zip by file descriptor, finds entries by exact name and copies one of them to disk while
 * checking it. BackupArchive holds the libzip handle, open_entry refuses what must not be read and
 * hands out a stream, read_entry pulls blocks from that stream, and unpack_backup_entry drives
 * both. A stream reads through its archive, so the BackupArchive must stay alive until the reading
 * is done. A copy has to run on to the read that returns 0, because a CRC mismatch shows there.
 */
#include "store/backup_archive.h"

#include <vector>

#include <zip.h>

#include "platform/file.h"

#include "store/backup_manifest.h"
#include "store/blake3.h"

namespace fs = std::filesystem;

namespace tulmo::core {

using base::Error;
using base::Result;
using base::Status;

namespace {

// 256 KiB: large enough that the per-read cost vanishes against the copy,
// small enough that staging never holds much of an entry in memory.
constexpr std::size_t kUnpackBlock = 262'144;

// Gives the text of a libzip code when no archive handle holds the error. The message belongs to
// e, so it is copied before zip_error_fini frees it.
std::string zip_code_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

}  // namespace

// Discarding closes the archive without writing anything, which suits a read-only handle.
void ZipCloser::operator()(struct zip* z) const { zip_discard(z); }
void ZipFileCloser::operator()(struct zip_file* f) const { zip_fclose(f); }

Result<BackupArchive> BackupArchive::open(const fs::path& path) {
    auto file = platform::File::open_read(path);
    if (!file) {
        return base::fail(
            base::errno_error(fmt::format("açılamadı: {}", path.string()), file.error()));
    }
    // When opening fails there is no archive to ask for its error, so libzip leaves the code here.
    int code = 0;
    // Consistency checks compare every local header with its central record,
    // so names and sizes cannot differ between the two.
    struct zip* z = zip_fdopen(file->fd(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        return base::fail(Error("Tulmo yedeği değil (zip okunamadı)", zip_code_text(code)));
    }
    // libzip took the descriptor; it took it only because it succeeded.
    (void)file->release();
    BackupArchive a;
    a.m_zip.reset(z);
    return a;
}

// Takes the size from the directory without opening the entry, so it also answers for entries
// whose method open_entry refuses.
std::optional<std::uint64_t> BackupArchive::declared_size(std::string_view name) const {
    // c_str() ends at the first NUL, so "library.db\0x" would otherwise find library.db.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string n(name);
    zip_int64_t idx = zip_name_locate(m_zip.get(), n.c_str(), ZIP_FL_ENC_RAW);
    if (idx < 0) return std::nullopt;
    zip_stat_t st;
    if (zip_stat_index(m_zip.get(), static_cast<zip_uint64_t>(idx), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

Result<ZipEntry> BackupArchive::open_entry(std::string_view name) const {
    // A name with a NUL inside names no entry (and must not match a shorter one).
    if (name.find('\0') != std::string_view::npos) return base::fail(zip_code_text(ZIP_ER_NOENT));
    std::string n(name);
    zip_int64_t idx = zip_name_locate(m_zip.get(), n.c_str(), ZIP_FL_ENC_RAW);
    if (idx < 0) return base::fail(zip_code_text(ZIP_ER_NOENT));
    auto i = static_cast<zip_uint64_t>(idx);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip.get(), i, 0, &st) != 0)
        return base::fail(std::string(zip_strerror(m_zip.get())));
    // libzip flags the fields it could fill; the limits in unpack_backup_entry rest on the size,
    // so an entry without one is refused.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD))
        return base::fail(zip_code_text(ZIP_ER_INCONS));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return base::fail(zip_code_text(ZIP_ER_ENCRNOTSUPP));
    // Decided here by number, since libzip itself may be built with support for further methods
    // such as bzip2.
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        return base::fail(zip_code_text(ZIP_ER_COMPNOTSUPP));
    zip_file_t* f = zip_fopen_index(m_zip.get(), i, 0);
    if (!f) return base::fail(std::string(zip_strerror(m_zip.get())));
    return ZipEntry{st.size, ZipFilePtr(f)};
}

Result<std::size_t> read_entry(ZipEntry& entry, std::span<std::uint8_t> out) {
    zip_int64_t n = zip_fread(entry.file.get(), out.data(), out.size());
    if (n < 0)
        return base::fail(std::string(zip_error_strerror(zip_file_get_error(entry.file.get()))));
    return static_cast<std::size_t>(n);
}

Status unpack_backup_entry(const BackupArchive& archive, std::string_view name,
                           const fs::path& destination,
                           const std::optional<EntryExpectation>& expect) {
    auto entry = archive.open_entry(name);
    if (!entry) return base::fail(Error(fmt::format("yedekte {} yok", name), entry.error().text()));
    // An expectation marks a sound; the database comes without one and gets the smaller limit.
    const std::uint64_t limit = expect ? kMaxSoundEntryBytes : kMaxDatabaseEntryBytes;
    auto too_large = [&] { return base::fail(fmt::format("{}: yedekteki girdi çok büyük", name)); };
    if (entry->declared_size > limit) return too_large();
    if (expect && entry->declared_size != expect->size)
        return base::fail(fmt::format("{}: boyut uyuşmuyor", name));

    // Opened after the size checks, so a refusal up to here leaves the destination untouched.
    auto out = platform::File::create_or_truncate(destination, 0600);
    auto write_failed = [&](int err) {
        return base::fail(
            base::errno_error(fmt::format("yazılamadı: {}", destination.string()), err));
    };
    if (!out) return write_failed(out.error());

    std::vector<std::uint8_t> block(kUnpackBlock);
    Blake3Hasher hasher;
    std::uint64_t total = 0;
    // For an entry declared as 500 bytes the first pass asks for min(262144, 501) = 501 and gets
    // 500; the second asks for 1 and gets 0, which ends the loop. The subtraction cannot wrap,
    // because a total above the declared size returns below.
    for (;;) {
        // Never ask for more than one byte past the declared size: a longer
        // stream is caught at once and nothing past it reaches the disk.
        std::uint64_t want =
            std::min<std::uint64_t>(block.size(), entry->declared_size + 1 - total);
        auto n = read_entry(*entry, std::span(block.data(), static_cast<std::size_t>(want)));
        if (!n)
            return base::fail(
                Error(fmt::format("{} okunamadı (yedek bozuk)", name), n.error().text()));
        if (*n == 0) break;
        total += *n;
        if (total > limit || total > entry->declared_size) return too_large();
        if (expect) hasher.update(std::span(block.data(), *n));
        if (auto w = out->write_all(std::span(block.data(), *n)); !w)
            return write_failed(w.error());
    }
    // The comparison is by character, so the right digest written in capitals is still refused.
    if (expect && hasher.finish_hex() != expect->hash)
        return base::fail(fmt::format("{}: içerik bozuk (özet uyuşmuyor)", name));
    // A write error can surface as late as the close, so its result decides success too.
    if (auto closed = out->close(); !closed) return write_failed(closed.error());
    return {};
}

}  // namespace tulmo::core
