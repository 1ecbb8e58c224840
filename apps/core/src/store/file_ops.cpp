/*
 * Reads whole files under a byte cap, copies files into newly created ones, and hands renames,
 * folder syncs, folder removal and the user id on to the platform layer. Failures travel as errno
 * values in std::expected, which whole_file_error_text can turn into a sentence.
 */
#include "store/file_ops.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"

namespace fs = std::filesystem;

namespace tulmo::core {

std::expected<std::vector<std::uint8_t>, int> read_whole_file(const fs::path& path,
                                                              std::uint64_t max_bytes) {
    auto f = FileHandle::open_read(path);
    if (!f) return std::unexpected(f.error());
    std::vector<std::uint8_t> data;
    // Refuses an oversized file before any memory is taken. A size that cannot be read is no error
    // here, since the loop below enforces the cap on the bytes that arrive.
    if (auto size = f->size(); size && *size > max_bytes) return std::unexpected(EFBIG);
    if (auto size = f->size(); size && *size > 0) data.reserve(static_cast<std::size_t>(*size));
    // Reads into spare capacity; grows when the file was longer than its size said.
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        std::size_t used = data.size();
        // With a capacity of exactly 3 for a 3-byte file, the first pass asks for 3 bytes. The
        // second finds no spare room, asks for 1 MiB, gets 0 and ends the loop.
        std::size_t want = data.capacity() > used ? data.capacity() - used : kChunk;
        data.resize(used + want);
        auto n = f->read(std::span(data.data() + used, want));
        if (!n) return std::unexpected(n.error());
        // Drops the zero-filled tail that the read did not reach, so a short read leaves no
        // padding in the data.
        data.resize(used + *n);
        if (*n == 0) break;
        // A file that grows while it is read stops at the cap all the same.
        if (data.size() > max_bytes) return std::unexpected(EFBIG);
    }
    return data;
}

std::string whole_file_error_text(int err, std::uint64_t max_bytes) {
    if (err != EFBIG) return base::errno_text(err);
    // The shift turns bytes into whole MiB, rounded down: 1 << 30 prints as 1024.
    return fmt::format("dosya çok büyük (en çok {} MiB okunur)", max_bytes >> 20);
}

std::expected<void, int> copy_to_new_file(const fs::path& from, const fs::path& to) {
    auto src = FileHandle::open_read(from);
    if (!src) return std::unexpected(src.error());
    auto dst = FileHandle::create_new(to, 0600);
    if (!dst) return std::unexpected(dst.error());
    // Defined only once create_new has succeeded, so a file that already stood at `to` is never
    // removed. The removal's own result goes into `ec` and cannot hide the first error.
    auto fail = [&](int err) -> std::expected<void, int> {
        *dst = FileHandle();
        std::error_code ec;
        fs::remove(to, ec);
        return std::unexpected(err);
    };
    // 256 KiB: large enough that the copy is bound by the disk, not by calls.
    std::vector<std::uint8_t> buf(256 * 1024);
    for (;;) {
        auto n = src->read(buf);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (auto w = dst->write_all(std::span(buf.data(), *n)); !w) return fail(w.error());
    }
    // A failed flush counts as a failed copy: success means the bytes were flushed, which a caller
    // needs before renaming the file into place.
    if (auto synced = dst->sync(); !synced) return fail(synced.error());
    return {};
}

std::expected<void, int> rename_no_replace(const fs::path& from, const fs::path& to) {
    return platform::rename_no_replace(from, to);
}

void sync_folder(const fs::path& dir) { platform::sync_dir(dir); }

// False covers every failure, not just a path that is already taken.
bool create_private_file(const fs::path& path) {
    return FileHandle::create_new(path, 0600).has_value();
}

std::expected<void, int> remove_empty_folder(const fs::path& dir) {
    return platform::remove_empty_dir(dir);
}

std::uint32_t current_uid() { return platform::current_uid(); }

}  // namespace tulmo::core
