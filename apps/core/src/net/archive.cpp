#include "net/archive.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include "base/folders.h"

#include "net/files.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// A member is copied 64 KiB at a time. The zip reader inflates straight
// into this buffer, and zlib copies every call's output into its 32 KiB
// window and runs its slow path at each buffer's end: at 8 KiB that doubled
// the copying, and a 200 MiB zip took about a fifth more CPU than at 64 KiB,
// which still stays in the core's L2 cache for the write.
constexpr std::size_t kCopyBuffer = 65'536;
// The stdio buffer libzip reads a zip archive through.
constexpr std::size_t kZipReadBuffer = 1 << 20;
// libarchive's read block for the gzip decoder.
constexpr std::size_t kTarBlock = 32 * 1024;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string zip_error_text(zip_error_t* e) { return zip_error_strerror(e); }
// libarchive leaves the text unset for some damaged headers.
std::string tar_error_text(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "arşiv okunamadı";
}

Status make_destination(const fs::path& dir) {
    base::create_dirs_0700(dir);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(ec ? ec.message() : base::errno_text(ENOTDIR));
    return {};
}

// Whether the archive gave a zip entry an executable bit (Unix attributes).
bool zip_entry_executable(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
}

// The archive opened for reading, or null with libzip's error code in `err`.
// libzip reads its own stream of the file 8 KiB at a time through stdio's
// 4 KiB buffer, two reads and a seek for each: here it gets a stream with a
// 1 MiB buffer, which serves those from memory (a 200 MiB zip: 40 thousand
// system calls fewer, and about a tenth less CPU).
zip_t* open_zip_buffered(const fs::path& archive, std::unique_ptr<char[]>& buffer, int& err) {
    std::FILE* f = std::fopen(archive.c_str(), "rbe");
    // libzip's own opening, for its own error.
    if (!f) return zip_open(archive.c_str(), ZIP_RDONLY, &err);
    buffer = std::make_unique<char[]>(kZipReadBuffer);
    std::setvbuf(f, buffer.get(), _IOFBF, kZipReadBuffer);
    zip_error_t e;
    zip_error_init(&e);
    // The source owns the stream from here on, the archive the source.
    zip_source_t* source = zip_source_filep_create(f, 0, -1, &e);  // -1: to the end
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &e) : nullptr;
    if (!source) std::fclose(f);
    if (source && !z) zip_source_free(source);
    // Only the code, as zip_open reports it.
    if (!z) err = zip_error_code_zip(&e);
    zip_error_fini(&e);
    return z;
}

Result<std::size_t> install_zip(const fs::path& archive, const fs::path& destination,
                                const std::function<bool(std::string_view)>& wanted) {
    // The buffer outlives the archive, which reads through it until closed.
    std::unique_ptr<char[]> buffer;
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> z(open_zip_buffered(archive, buffer, err));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        auto text = zip_error_text(&e);
        zip_error_fini(&e);
        return fail(std::move(text));
    }
    std::size_t count = 0;
    zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // libzip hands names over as C strings, a stored NUL turned into a
        // space; that is the name checked (and written, when it is safe).
        const char* raw = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw) return fail(zip_error_text(zip_get_error(z.get())));
        auto last = zip_member_last_component(raw);
        if (!last || !usable_member_name(*last) || !wanted(*last)) continue;
        TULMO_CHECK(extract_zip_entry(destination, *last, z.get(), zip_uint64_t(i)));
        ++count;
    }
    return count;
}

Result<std::size_t> install_tar_gz(const fs::path& archive, const fs::path& destination,
                                   const std::function<bool(std::string_view)>& wanted) {
    std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
    if (!a) return fail("archive_read_new");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), archive.c_str(), kTarBlock) != ARCHIVE_OK)
        return fail(tar_error_text(a.get()));
    std::size_t count = 0;
    std::vector<std::pair<std::string, std::string>> links;
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(tar_error_text(a.get()));
        const char* path = archive_entry_pathname(e);
        // Tar members are not checked as paths: only the last component is
        // used, so "../x" lands as "x" inside the destination.
        auto name = last_path_component(path ? path : "");
        if (!usable_member_name(name) || !wanted(name)) continue;
        auto type = archive_entry_filetype(e);
        if (type == AE_IFREG) {
            bool executable = (archive_entry_perm(e) & 0111) != 0;
            auto reader = [&](char* buf, std::size_t len) -> Result<std::size_t> {
                la_ssize_t got = archive_read_data(a.get(), buf, len);
                if (got < 0) return fail(tar_error_text(a.get()));
                return static_cast<std::size_t>(got);
            };
            TULMO_CHECK(install_file_atomically(destination, name, reader, executable));
            ++count;
        } else if (type == AE_IFLNK) {
            std::string_view target = archive_entry_symlink(e) ? archive_entry_symlink(e) : "";
            if (usable_member_name(target) && target.find('/') == std::string_view::npos)
                links.emplace_back(std::string(name), std::string(target));
        }
    }
    // Links become copies of their targets (a file system without links,
    // or a folder moved elsewhere, still works).
    for (const auto& [name, target] : links) {
        std::error_code ec;
        fs::path from = destination / target;
        if (name == target || !fs::is_regular_file(fs::symlink_status(from, ec))) continue;
        fs::remove(destination / name, ec);
        if (!fs::copy_file(from, destination / name, fs::copy_options::overwrite_existing, ec))
            return fail(Error(fmt::format("{} kopyalanamadı", name), ec.message()));
        ++count;
    }
    return count;
}

}  // namespace

std::string_view last_path_component(std::string_view name) {
    auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool usable_member_name(std::string_view c) { return !c.empty() && c != "." && c != ".."; }

std::optional<std::string> zip_member_last_component(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.starts_with("/")) return std::nullopt;
    int depth = 0;
    std::string_view rest = name;
    for (;;) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::string(last_path_component(name));
}

Status install_file_atomically(const fs::path& folder, std::string_view name,
                               const ByteReader& reader, bool executable) {
    fs::path target = folder / std::string(name);
    fs::path part = folder / (std::string(name) + ".part");
    auto file = TULMO_TRY(net_files::create(part, executable ? 0700 : 0600));
    std::vector<char> buf(kCopyBuffer);
    for (;;) {
        auto got = reader(buf.data(), buf.size());
        if (!got) {
            (void)file.close();
            return fail(std::move(got).error());
        }
        if (*got == 0) break;
        if (auto st = net_files::write(file, std::string_view(buf.data(), *got)); !st) {
            (void)file.close();
            return st;
        }
    }
    TULMO_CHECK(net_files::finish(file));
    if (auto st = net_files::rename_replacing(part, target); !st)
        return fail(
            Error(fmt::format("{} yerine konamadı (kullanımda mı?)", name), st.error().text()));
    return {};
}

Status extract_zip_entry(const fs::path& folder, std::string_view name, zip_t* archive,
                         std::uint64_t index, std::optional<std::uint32_t> mode) {
    std::unique_ptr<zip_file_t, ZipCloser> f(zip_fopen_index(archive, index, 0));
    if (!f) return fail(zip_error_text(zip_get_error(archive)));
    auto reader = [&](char* buf, std::size_t n) -> Result<std::size_t> {
        zip_int64_t got = zip_fread(f.get(), buf, n);
        if (got < 0) return fail(zip_error_text(zip_file_get_error(f.get())));
        return static_cast<std::size_t>(got);
    };
    bool executable = mode ? *mode == 0700 : zip_entry_executable(archive, index);
    return install_file_atomically(folder, name, reader, executable);
}

Result<std::size_t> install_engine_archive(const fs::path& archive, bool tar_gz,
                                           const fs::path& destination,
                                           const std::function<bool(std::string_view)>& wanted) {
    TULMO_CHECK(make_destination(destination));
    return tar_gz ? install_tar_gz(archive, destination, wanted)
                  : install_zip(archive, destination, wanted);
}

bool is_tar_gz_address(std::string_view url) {
    return url.ends_with(".tar.gz") || url.ends_with(".tgz");
}

}  // namespace tulmo::core
