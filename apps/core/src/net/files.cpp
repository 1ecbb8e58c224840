/*
 * Gives the steps of writing a file, with system failures returned as error text instead of
 * exceptions. The order is create, write, finish, rename_replacing: finishing first means the new
 * name does not appear before the bytes are on disk.
 */
#include "net/files.h"

#include <system_error>

namespace tulmo::core::net_files {

namespace fs = std::filesystem;
using base::fail;
using base::Result;
using base::Status;

Result<platform::File> create(const fs::path& path, std::uint32_t mode) {
    auto file = platform::File::create_or_truncate(path, mode);
    if (!file) return fail(base::errno_text(file.error()));
    // An existing file keeps its old mode through the truncation.
    if (auto m = platform::set_mode(path, mode); !m) return fail(base::errno_text(m.error()));
    return std::move(*file);
}

Status write(platform::File& file, std::string_view bytes) {
    auto r = file.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!r) return fail(base::errno_text(r.error()));
    return {};
}

Status finish(platform::File& file) {
    auto synced = file.sync();
    // Closes even when the flush failed, so the handle is not kept; the flush error is the one
    // reported first.
    auto closed = file.close();
    if (!synced) return fail(base::errno_text(synced.error()));
    if (!closed) return fail(base::errno_text(closed.error()));
    return {};
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return fail(ec.message());
    // A bare file name has an empty parent path, which stands for the current folder.
    platform::sync_dir(to.parent_path().empty() ? fs::path(".") : to.parent_path());
    return {};
}

// Failures are dropped, so it can be called for a file that may not exist.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<std::uint64_t> file_size(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    // The file can vanish after the check above; the error code turns that into no size.
    auto n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
}

}  // namespace tulmo::core::net_files
