/*
 * Reads whole files, bounded files and file tails through one shared loop, and replaces files by
 * way of a temporary one. Descriptors are held by UniqueFd, so early returns close them. Calls
 * interrupted by a signal are retried in open, read and write, and other failures carry errno
 * under a message that names the path.
 */
#include "platform/whole_file.h"

#include <atomic>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.h"

namespace fs = std::filesystem;

namespace tulmo::platform {

using base::errno_error;
using base::fail;

namespace {

base::Result<UniqueFd> open_for_reading(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno_error(fmt::format("dosya okunamadı: {}", path.string()), errno));
    return UniqueFd(fd);
}

// Reads to the end. Past `limit` bytes it fails with EFBIG, so a file that
// grows while it is read is held to the limit too.
base::Result<std::string> read_rest(int fd, const fs::path& path,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            // Checked after appending, so exactly `limit` bytes pass and `out` exceeds the limit
            // by one buffer at most before the read fails.
            if (out.size() > limit)
                return fail(errno_error(fmt::format("dosya okunamadı: {}", path.string()), EFBIG));
            continue;
        }
        if (n == 0) return out;
        if (errno == EINTR) continue;
        return fail(errno_error(fmt::format("dosya okunamadı: {}", path.string()), errno));
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

base::Result<std::string> read_file(const fs::path& path) {
    UniqueFd fd = TULMO_TRY(open_for_reading(path));
    return read_rest(fd.get(), path);
}

base::Result<std::string> read_regular_file_bounded(const fs::path& path, std::size_t max_bytes) {
    const std::string what = fmt::format("dosya okunamadı: {}", path.string());
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno_error(what, errno));
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_error(what, errno));
    // The type is checked on the open descriptor, not the path, so the file checked is the file
    // read.
    if (!S_ISREG(st.st_mode)) return fail(errno_error(what, base::kNotRegularFileErrno));
    // Refuses an oversized file before reading any of it. The size may change afterwards, so
    // read_rest applies the limit again.
    if (st.st_size < 0 || std::uint64_t(st.st_size) > max_bytes) {
        return fail(errno_error(what, EFBIG));
    }
    return read_rest(fd, path, max_bytes);
}

base::Result<std::string> read_file_tail(const fs::path& path, std::uint64_t max_bytes) {
    UniqueFd fd = TULMO_TRY(open_for_reading(path));
    struct stat st {};
    // For 1000 bytes and a maximum of 10 the read starts at offset 990. A shorter file skips the
    // seek, whose offset would be negative.
    if (::fstat(fd.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= max_bytes) {
        // A failed seek leaves the position at the start: the whole file is read.
        (void)::lseek(fd.get(), static_cast<off_t>(st.st_size - static_cast<off_t>(max_bytes)),
                      SEEK_SET);
    }
    return read_rest(fd.get(), path);
}

base::Status replace_file(const fs::path& path, std::string_view bytes) {
    return replace_file(path, bytes, 0600);
}

base::Status replace_file(const fs::path& path, std::string_view bytes, unsigned mode) {
    static std::atomic<std::uint64_t> counter{0};
    fs::path temp = path;
    // The pid separates processes and the counter separates calls within one, as in
    // "record.txt.4321-0.tmp". Staying in the same folder keeps the rename on one file system,
    // where it is atomic.
    temp += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    const auto failed = [&](int err) {
        ::unlink(temp.c_str());
        return fail(errno_error(fmt::format("dosya yazılamadı: {}", path.string()), err));
    };
    int raw;
    do {
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     static_cast<mode_t>(mode));
    } while (raw < 0 && errno == EINTR);
    // Does not go through `failed`: this call created no file, and with O_EXCL the name may belong
    // to someone else.
    if (raw < 0)
        return fail(errno_error(fmt::format("dosya yazılamadı: {}", path.string()), errno));
    UniqueFd fd(raw);
    // The data must reach the disk before the rename, or a crash could leave `path` naming
    // incomplete contents. errno is passed by value, so the unlink in `failed` cannot overwrite
    // it.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return failed(errno);
    fd.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
    return {};
}

}  // namespace tulmo::platform
