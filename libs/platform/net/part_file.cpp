#include "platform/net/part_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tulmo::platform::net {

namespace fs = std::filesystem;
using base::fail;
using base::Result;
using base::Status;

namespace {

std::unexpected<base::Error> system_error() { return fail(base::errno_text(errno)); }

Result<UniqueFd> open_retrying(const fs::path& path, int flags, unsigned mode) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return system_error();
    }
}

}  // namespace

Result<PartFile> PartFile::create(const fs::path& path, unsigned mode) {
    mode &= 0700;
    auto fd = TULMO_TRY(open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, mode));
    // An existing file keeps its old mode through O_TRUNC.
    if (::fchmod(fd.get(), mode) != 0) return system_error();
    return PartFile(std::move(fd));
}

Result<PartFile> PartFile::open_append(const fs::path& path) {
    auto fd = TULMO_TRY(open_retrying(path, O_WRONLY | O_CREAT | O_APPEND, 0600));
    return PartFile(std::move(fd));
}

Status PartFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status PartFile::truncate() {
    if (::ftruncate(m_fd.get(), 0) != 0) return system_error();
    if (::lseek(m_fd.get(), 0, SEEK_SET) < 0) return system_error();
    return {};
}

Status PartFile::close() {
    if (!m_fd.valid()) return {};
    int fd = m_fd.release();
    bool synced = ::fsync(fd) == 0;
    int sync_errno = errno;
    bool closed = ::close(fd) == 0;
    if (!synced) return fail(base::errno_text(sync_errno));
    if (!closed && errno != EINTR) return system_error();
    return {};
}

std::optional<std::uint64_t> file_size(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return system_error();
    return {};
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace tulmo::platform::net
